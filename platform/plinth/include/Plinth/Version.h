// A program version: Major.Minor.OEM.Build and a revision text. The numbers live
// behind one internal pointer; Major, Minor, OEM, Build and Revision are references
// into it, so callers read and write them as fields. Copies are independent.
#pragma once

#include <memory>
#include <string>

namespace Public {
namespace Plinth {

class Version {
	struct PrivateData;
	std::unique_ptr<PrivateData> data_;

public:
	Version();
	Version(int major, int minor, int oem, int build, const std::string& revision = std::string());
	Version(const Version& other);
	Version& operator=(const Version& other);
	virtual ~Version();

	int& Major;
	int& Minor;
	int& OEM;
	int& Build;
	std::string& Revision;

	// "1.5.0.0"; a non-empty revision follows after one more ".".
	std::string toString() const;
	// "1.5.0": Major.Minor.OEM.
	std::string toSimpleString() const;

	// Ordered by Major, Minor, OEM, Build, compared as numbers; the revision does
	// not take part.
	bool operator<(const Version& other) const;
	bool operator>(const Version& other) const;
};

}  // namespace Plinth
}  // namespace Public
