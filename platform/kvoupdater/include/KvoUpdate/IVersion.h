// The updater's version record: a Public::Plinth::Version that can also be read from its
// text "Major.Minor.OEM.Build[.Revision]". A copyable value, usable on any thread.
#pragma once

#include <string>

#include "Plinth/Version.h"

namespace Zelmora {
namespace KvoUpdate {

class IVersion {
public:
	class Version : public Public::Plinth::Version {
	public:
		Version() {}
		Version(const Public::Plinth::Version& other) : Public::Plinth::Version(other) {}
		// Missing or non-numeric parts read as 0; a fifth part is the revision.
		explicit Version(const std::string& text);
		Version& operator=(const Public::Plinth::Version& other) {
			Public::Plinth::Version::operator=(other);
			return *this;
		}

		// Same four numbers (the revision does not take part, as in the ordering).
		bool sameNumbers(const Public::Plinth::Version& other) const;
	};

	virtual ~IVersion() {}
};

}  // namespace KvoUpdate
}  // namespace Zelmora
