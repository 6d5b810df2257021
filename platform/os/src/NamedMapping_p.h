// The system calls behind NamedMapping.cpp, one for one per operating system.
#pragma once

#include <string>

#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Os {
namespace detail {

struct SegmentState {
	bool exists = false;
	unsigned long attachCount = 0;
	// True while the segment was made and nobody attached it yet, by a creator still alive:
	// a creation under way, never stale.
	bool beingCreated = false;
};

// The segment that Qt keys with the file at keyPath.
SegmentState segmentState(const std::string& keyPath);
// Marks that segment for removal; the key file stays, so that a creator working on it
// at this moment keeps a consistent key.
Public::Plinth::ErrorInfo removeSegment(const std::string& keyPath);
// Makes the key file when missing and a new segment of sizeBytes under it, read-write for
// its owner only; sessionAccess hands it to the graphical session's user (root keeps its
// access through its capability). alreadyExists tells a segment made by someone else.
Public::Plinth::ErrorInfo createSegment(const std::string& keyPath, int sizeBytes, bool sessionAccess,
										bool& alreadyExists);

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
