// Installation packages in the cache folder: a sub-folder holding "package.json" (product,
// version, system type and word size, and the files with their MD5 digests) and those
// files. Lookup, checks and installation; callable from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KvoUpdate/IVersionRequest.h"
#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace KvoUpdate {
namespace detail {

extern const char* const manifestFileName;
// The product every package of this client names.
extern const char* const packageProduct;

struct PackageFile {
	std::string path;  // relative to the package (and to the target)
	std::string md5;
	bool executable = false;
};

struct Manifest {
	std::string product;
	IVersion::Version version;
	int systemType = 0;
	int systemBits = 0;
	std::vector<PackageFile> files;
};

// Reads folder/package.json; UpdateError_PackageFormat when it is missing or malformed.
Public::Plinth::ErrorInfo readManifest(const std::string& folder, Manifest& manifest);

class Package : public IPackage {
public:
	Package(const std::string& folder, const Manifest& manifest) : folder_(folder), manifest_(manifest) {}
	IVersion::Version version() const override { return manifest_.version; }
	int systemType() const override { return manifest_.systemType; }
	int systemBits() const override { return manifest_.systemBits; }
	std::string folder() const override { return folder_; }

private:
	std::string folder_;
	Manifest manifest_;
};

// The first package (sub-folders in name order) of that system and version.
std::shared_ptr<IPackage> findPackage(const std::string& cacheFolder, int systemType, int systemBits,
									  const IVersion::Version& version);

// Checks the package as it is on disk now and copies its files into targetFolder, each
// through a temporary file and a rename, then records the manifest there.
Public::Plinth::ErrorInfo installPackage(const IPackage& package, const std::string& targetFolder);

}  // namespace detail
}  // namespace KvoUpdate
}  // namespace Zelmora
