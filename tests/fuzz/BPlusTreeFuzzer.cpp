// Opening a B+tree file of any content. The first two bytes choose the header record
// count (0-15) and the free-list capacity (0-255), so that small inputs reach every area;
// the rest is the file. Reading the header records and data must fail cleanly or
// succeed, and the free set read back after a save must be the one that was saved.
#include "Base/BPlusTreeFileIO.h"
#include "FuzzCheck.h"
#include "FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using Public::Plinth::BPlusTreeFileIO;
using Public::Plinth::BPlusTreeIOOperation;

namespace {

std::vector<long> drain(BPlusTreeFileIO& io) {
	std::vector<long> blocks;
	long block = 0;
	while (!io.popFreeBlocks(block).error()) blocks.push_back(block);
	return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (size < 2) return 0;
	unsigned headers = data[0] & 0x0F;
	unsigned capacity = data[1];
	writeFuzzScratch(data + 2, size - 2);

	BPlusTreeFileIO io(headers, capacity);
	FUZZ_CHECK(!io.open(fuzzScratchPath(), false).error());
	const long dataOffset = static_cast<long>(headers) * 12 + static_cast<long>(capacity) * 4;
	const long fileSize = static_cast<long>(size - 2);
	unsigned tree = io.treeSize();
	FUZZ_CHECK(tree == (fileSize > dataOffset ? static_cast<unsigned>(fileSize - dataOffset) : 0u));

	unsigned char record[12];
	for (unsigned index = 0; index < headers; ++index) {
		bool inside = static_cast<long>(index + 1) * 12 <= fileSize;
		FUZZ_CHECK(io.read(index, BPlusTreeIOOperation::IOType_Header, 0, record, sizeof(record)).error() == !inside);
	}
	FUZZ_CHECK(io.read(headers, BPlusTreeIOOperation::IOType_Header, 0, record, 2).error());
	if (headers > 0 && tree > 0) {
		std::vector<unsigned char> area(tree);
		FUZZ_CHECK(!io.read(0, BPlusTreeIOOperation::IOType_Data, 0, area.data(), tree).error());
		FUZZ_CHECK(io.read(0, BPlusTreeIOOperation::IOType_Data, 1, area.data(), tree).error());
	}

	FUZZ_CHECK(!io.saveFreeBlocks(true).error());
	io.close();
	BPlusTreeFileIO reopened(headers, capacity);
	FUZZ_CHECK(!reopened.open(fuzzScratchPath(), false).error());
	std::vector<long> saved = drain(io);
	FUZZ_CHECK(saved.size() <= capacity);
	FUZZ_CHECK(drain(reopened) == saved);
	reopened.close();
	return 0;
}
