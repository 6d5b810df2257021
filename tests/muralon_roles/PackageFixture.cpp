/*
 * Builds an installation package on disk and returns its manifest, which a test can alter and
 * write again.
 */
#include "PackageFixture.h"

#include <filesystem>

#include "Plinth/Md5.h"
#include "ZlTestSupport/TempDir.h"

namespace RolesTest {

nlohmann::json writePackage(const std::string& folder, const std::string& version, int systemType, int systemBits,
							const std::vector<PackageFile>& files, const std::string& product) {
	std::filesystem::create_directories(folder);
	nlohmann::json manifest = {
		{"product", product}, {"version", version}, {"systemType", systemType}, {"systemBits", systemBits}};
	nlohmann::json list = nlohmann::json::array();
	for (const PackageFile& file : files) {
		std::filesystem::path path = std::filesystem::path(folder) / file.path;
		// A path such as bin/tool needs its parent folder first; folders that exist already are no
		// error.
		std::filesystem::create_directories(path.parent_path());
		ZlTest::writeTextFile(path.string(), file.content);
		Public::Plinth::Md5 md5;
		// The digest covers the content in memory, not the file read back, so a test can damage
		// the file later and leave the manifest as it was.
		md5.update(file.content.data(), file.content.size());
		list.push_back({{"path", file.path}, {"md5", md5.hex()}, {"executable", file.executable}});
	}
	manifest["files"] = list;
	ZlTest::writeTextFile(folder + "/package.json", manifest.dump());
	return manifest;
}

}  // namespace RolesTest
