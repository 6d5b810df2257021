// The system calls behind NamedMapping.cpp, one for one per operating system.
//
// A segment is keyed by ftok(key file), which keeps only part of the file's inode, so two
// key files can meet on one key. Each key file therefore records the segment it keys
// (its id) together with the file's own place (its folder's identity and its name): a
// segment counts as a name's only when the name's key file records it. Key files are made
// or replaced under a lock on their folder, with a key that no segment uses, and the
// record is written before the file takes its place.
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

// The segment that the key file at keyPath records and keys; exists is false when there
// is none, or when the segment under its key is another's (a key clash).
SegmentState segmentState(const std::string& keyPath);
// Removes that segment and its key file when the segment is still stale under the lock.
Public::Plinth::ErrorInfo removeStaleSegment(const std::string& keyPath);
// Makes a new segment of sizeBytes, read-write for its owner only, under a new key file
// at keyPath; sessionAccess hands it to the graphical session's user (root keeps its
// access through its capability). alreadyExists tells that the name's own segment, made
// by someone else, is live or being made; nothing is changed then.
Public::Plinth::ErrorInfo createSegment(const std::string& keyPath, int sizeBytes, bool sessionAccess,
										bool& alreadyExists);

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
