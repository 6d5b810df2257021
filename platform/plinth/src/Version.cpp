/*
 * Keeps a version's fields in a heap-allocated PrivateData, with the members Major to Revision
 * bound to them as references, so a write through either is seen by both. Ordering goes by Major,
 * Minor, OEM and Build in turn and ignores Revision.
 */
#include "Plinth/Version.h"

#include <tuple>

namespace Public {
namespace Plinth {

struct Version::PrivateData {
	int major = 0;
	int minor = 0;
	int oem = 0;
	int build = 0;
	std::string revision;
};

// Members initialise in the order the class declares them, so data_ must be declared ahead of the
// references that bind into it.
Version::Version()
	: data_(new PrivateData),
	  Major(data_->major),
	  Minor(data_->minor),
	  OEM(data_->oem),
	  Build(data_->build),
	  Revision(data_->revision) {}

Version::Version(int major, int minor, int oem, int build, const std::string& revision) : Version() {
	Major = major;
	Minor = minor;
	OEM = oem;
	Build = build;
	Revision = revision;
}

Version::Version(const Version& other)
	: data_(new PrivateData(*other.data_)),
	  Major(data_->major),
	  Minor(data_->minor),
	  OEM(data_->oem),
	  Build(data_->build),
	  Revision(data_->revision) {}

Version& Version::operator=(const Version& other) {
	// References cannot be rebound, so assignment overwrites the existing data and Major to
	// Revision show the new values.
	if (this != &other) *data_ = *other.data_;
	return *this;
}

Version::~Version() {}

std::string Version::toString() const {
	std::string text = std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(OEM) + "." +
					   std::to_string(Build);
	if (!Revision.empty()) text += "." + Revision;
	return text;
}

std::string Version::toSimpleString() const {
	return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(OEM);
}

bool Version::operator<(const Version& other) const {
	return std::tie(Major, Minor, OEM, Build) < std::tie(other.Major, other.Minor, other.OEM, other.Build);
}

bool Version::operator>(const Version& other) const { return other < *this; }

}  // namespace Plinth
}  // namespace Public
