#include "Excel_p.h"
#include "Plinth/ExcelReader.h"

#include <zip.h>

namespace Public {
namespace Plinth {
namespace Excel {

struct ExcelArchive::PrivateData {
	// The archive reads straight from these bytes, so they live as long as it does.
	SharedBuffer bytes;
	zip_t* archive = nullptr;
	size_t bytesRead = 0;
};

ExcelArchive::ExcelArchive() : data_(new PrivateData) {}

ExcelArchive::~ExcelArchive() {
	if (data_->archive != nullptr) zip_discard(data_->archive);
}

bool ExcelArchive::open(const SharedBuffer& bytes) {
	if (data_->archive != nullptr || bytes.empty()) return false;
	data_->bytes = bytes;
	zip_error_t error;
	zip_error_init(&error);
	zip_source_t* source = zip_source_buffer_create(bytes.buffer(), bytes.length(), 0, &error);
	if (source == nullptr) {
		zip_error_fini(&error);
		return false;
	}
	data_->archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
	zip_error_fini(&error);
	if (data_->archive == nullptr) {
		zip_source_free(source);
		return false;
	}
	return true;
}

bool ExcelArchive::hasPart(const std::string& name) const {
	return data_->archive != nullptr && zip_name_locate(data_->archive, name.c_str(), ZIP_FL_NOCASE) >= 0;
}

bool ExcelArchive::readPart(const std::string& name, std::string& content) {
	content.clear();
	if (data_->archive == nullptr || name.empty()) return false;
	zip_int64_t index = zip_name_locate(data_->archive, name.c_str(), ZIP_FL_NOCASE);
	if (index < 0) return false;

	size_t limit = MaxPartBytes;
	if (MaxWorkbookBytes - data_->bytesRead < limit) limit = MaxWorkbookBytes - data_->bytesRead;
	zip_stat_t info;
	zip_stat_init(&info);
	// The declared size can lie; the read below counts what actually comes out.
	if (zip_stat_index(data_->archive, static_cast<zip_uint64_t>(index), 0, &info) == 0 &&
		(info.valid & ZIP_STAT_SIZE) != 0 && info.size > limit)
		return false;

	zip_file_t* file = zip_fopen_index(data_->archive, static_cast<zip_uint64_t>(index), 0);
	if (file == nullptr) return false;
	bool good = true;
	char chunk[65536];
	for (;;) {
		zip_int64_t got = zip_fread(file, chunk, sizeof(chunk));
		if (got < 0) {
			good = false;
			break;
		}
		if (got == 0) break;
		if (static_cast<size_t>(got) > limit - content.size()) {
			good = false;
			break;
		}
		content.append(chunk, static_cast<size_t>(got));
	}
	// Closing reports a checksum mismatch of a part that was read to its end.
	if (zip_fclose(file) != 0) good = false;
	data_->bytesRead += content.size();
	if (!good) content.clear();
	return good;
}

}  // namespace Excel
}  // namespace Plinth
}  // namespace Public
