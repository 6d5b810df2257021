/*
 * Reads package manifests, finds a matching package among the subfolders of a cache folder, and
 * installs one into a target folder. findPackage returns a Package built from the folder and its
 * manifest; installPackage reads that manifest again, checks product, version and the listed
 * files, and only then writes. The manifest goes into the target last, and a later install reads
 * it there to learn the installed version. Failures travel as ErrorInfo values, which test true
 * when something went wrong.
 */
#include "Package.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Plinth/Md5.h"

namespace Zelmora {
namespace KvoUpdate {
namespace detail {

using Public::Plinth::ErrorInfo;
namespace fs = std::filesystem;

const char* const manifestFileName = "package.json";
const char* const packageProduct = "Zelmora Kvo";

namespace {

ErrorInfo formatError(const std::string& why) { return ErrorInfo(UpdateError_PackageFormat, why); }

ErrorInfo fileSystemError(const std::error_code& error, const std::string& operation) {
	return ErrorInfo::fromNative(error.value(), operation);
}

// Binary mode keeps the bytes exactly as stored, which the digests depend on. An empty file
// succeeds with empty bytes: inserting nothing marks content as failed, not file.
bool readWholeFile(const fs::path& path, std::string& bytes) {
	std::ifstream file(path, std::ios::binary);
	if (!file) return false;
	std::ostringstream content;
	content << file.rdbuf();
	bytes = content.str();
	return !file.bad();
}

// A package may only write below the target: a relative path of plain names.
bool insideTarget(const std::string& text) {
	if (text.empty() || text.find('\0') != std::string::npos) return false;
	fs::path path(text);
	if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
	// "bin/kvo" passes; "../kvo" and "./kvo" fail on their first part, and "bin/" fails on the
	// empty part after the slash.
	for (const fs::path& part : path) {
		std::string name = part.string();
		if (name.empty() || name == "." || name == "..") return false;
	}
	// The manifest's own name is reserved, since installPackage writes that file itself as the
	// last step.
	return text != manifestFileName;
}

std::string digestOf(const std::string& bytes) {
	Public::Plinth::Md5 md5;
	md5.update(bytes.data(), bytes.size());
	return md5.hex();
}

// The manifest may give its hex digits in either case. tolower needs the unsigned char, as a
// negative value would be undefined behaviour.
bool sameDigest(std::string a, std::string b) {
	std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
	std::transform(b.begin(), b.end(), b.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
	return a == b;
}

ErrorInfo writeFile(const fs::path& target, const std::string& bytes, bool executable) {
	std::error_code error;
	fs::create_directories(target.parent_path(), error);
	if (error) return fileSystemError(error, "create folder " + target.parent_path().string());
	// Sits beside the target, so the rename stays within one folder: "bin/kvo" is first written as
	// "bin/kvo.zlupdate".
	fs::path temporary = target;
	temporary += ".zlupdate";
	{
		std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
		file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
		// Closed before the check, so that an error in the final flush is noticed too.
		file.close();
		if (!file) {
			fs::remove(temporary, error);
			return ErrorInfo(-1, "cannot write " + temporary.string());
		}
	}
	// This gives 0644, or 0755 for an executable. It is applied to the temporary file, so the new
	// file has its permissions before it gets its final name.
	fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
	if (executable) mode |= fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
	fs::permissions(temporary, mode, fs::perm_options::replace, error);
	// A running program keeps its old file: the rename only swaps the name.
	if (!error) fs::rename(temporary, target, error);
	if (error) {
		// A separate code, so that the cleanup does not overwrite the error to be reported.
		std::error_code ignored;
		fs::remove(temporary, ignored);
		return fileSystemError(error, "install " + target.string());
	}
	return ErrorInfo();
}

}  // namespace

ErrorInfo readManifest(const std::string& folder, Manifest& manifest) {
	std::string text;
	if (!readWholeFile(fs::path(folder) / manifestFileName, text)) return formatError("no package.json in " + folder);
	// The false turns exceptions off; broken text comes back as a discarded value.
	nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
	if (json.is_discarded() || !json.is_object()) return formatError("package.json is not a JSON object");
	auto product = json.find("product");
	auto version = json.find("version");
	auto type = json.find("systemType");
	auto bits = json.find("systemBits");
	auto files = json.find("files");
	if (product == json.end() || !product->is_string() || version == json.end() || !version->is_string() ||
		type == json.end() || !type->is_number_integer() || bits == json.end() || !bits->is_number_integer() ||
		files == json.end() || !files->is_array())
		return formatError("package.json lacks product, version, systemType, systemBits or files");
	// Filled apart from manifest, which stays unchanged when an entry is rejected.
	Manifest read;
	read.product = product->get<std::string>();
	read.version = IVersion::Version(version->get<std::string>());
	read.systemType = type->get<int>();
	read.systemBits = bits->get<int>();
	for (const nlohmann::json& entry : *files) {
		if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string() || !entry.contains("md5") ||
			!entry["md5"].is_string())
			return formatError("a file entry lacks path or md5");
		PackageFile file;
		file.path = entry["path"].get<std::string>();
		file.md5 = entry["md5"].get<std::string>();
		if (entry.contains("executable")) {
			if (!entry["executable"].is_boolean()) return formatError("executable must be true or false");
			file.executable = entry["executable"].get<bool>();
		}
		read.files.push_back(file);
	}
	manifest = read;
	return ErrorInfo();
}

std::shared_ptr<IPackage> findPackage(const std::string& cacheFolder, int systemType, int systemBits,
									  const IVersion::Version& version) {
	std::error_code error;
	std::vector<fs::path> folders;
	// With the error code, a missing cache folder ends the loop instead of throwing, and the
	// search finds no package.
	for (fs::directory_iterator it(cacheFolder, error), end; !error && it != end; it.increment(error)) {
		std::error_code ignored;
		if (it->is_directory(ignored)) folders.push_back(it->path());
	}
	// Directory order is unspecified; sorting makes the choice repeatable, so of two matching
	// folders "a" and "b", "a" wins.
	std::sort(folders.begin(), folders.end());
	for (const fs::path& folder : folders) {
		Manifest manifest;
		if (readManifest(folder.string(), manifest)) continue;
		if (manifest.systemType == systemType && manifest.systemBits == systemBits && manifest.version.sameNumbers(version))
			return std::make_shared<Package>(folder.string(), manifest);
	}
	return std::shared_ptr<IPackage>();
}

ErrorInfo installPackage(const IPackage& package, const std::string& targetFolder) {
	Manifest manifest;
	// Read anew because the folder may have changed since findPackage looked at it.
	if (ErrorInfo read = readManifest(package.folder(), manifest)) return read;
	if (manifest.product != packageProduct)
		return ErrorInfo(UpdateError_NotSetupPackage, "the package is for \"" + manifest.product + "\"");
	if (!manifest.version.sameNumbers(package.version()))
		return ErrorInfo(UpdateError_VersionMismatch, "the package now holds version " + manifest.version.toString());
	Manifest installed;
	// A target without a readable manifest counts as holding no version, so the install goes
	// ahead.
	if (!readManifest(targetFolder, installed) && installed.version.sameNumbers(manifest.version))
		return ErrorInfo(UpdateError_VersionExists, targetFolder + " holds " + installed.version.toString() + " already");

	// Every file is checked before the first one is written, so a bad package changes nothing.
	std::vector<std::string> contents;
	// The contents stay in memory, so the bytes written are the ones whose digest was checked; the
	// cost is memory for the whole package.
	for (const PackageFile& file : manifest.files) {
		if (!insideTarget(file.path)) return formatError("the path \"" + file.path + "\" leaves the target folder");
		std::string bytes;
		if (!readWholeFile(fs::path(package.folder()) / file.path, bytes))
			return ErrorInfo(UpdateError_PackageDamaged, "the package lacks " + file.path);
		if (!sameDigest(digestOf(bytes), file.md5))
			return ErrorInfo(UpdateError_PackageDamaged, "the digest of " + file.path + " differs");
		contents.push_back(bytes);
	}
	for (size_t i = 0; i < manifest.files.size(); ++i) {
		if (ErrorInfo written = writeFile(fs::path(targetFolder) / manifest.files[i].path, contents[i], manifest.files[i].executable))
			return written;
	}
	// Written last: if a file above fails, the target keeps its former manifest, and a new attempt
	// is not turned away as already installed.
	std::string manifestText;
	readWholeFile(fs::path(package.folder()) / manifestFileName, manifestText);
	return writeFile(fs::path(targetFolder) / manifestFileName, manifestText, false);
}

}  // namespace detail
}  // namespace KvoUpdate
}  // namespace Zelmora
