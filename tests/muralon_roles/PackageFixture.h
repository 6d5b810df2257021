// Installation packages for the updater tests: a folder with package.json and its files.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace RolesTest {

struct PackageFile {
	std::string path;
	std::string content;
	bool executable = false;
};

// Writes folder/package.json (digests of the contents) and the files; the manifest is
// returned for tests that alter it.
nlohmann::json writePackage(const std::string& folder, const std::string& version, int systemType, int systemBits,
							const std::vector<PackageFile>& files, const std::string& product = "Zelmora Kvo");

}  // namespace RolesTest
