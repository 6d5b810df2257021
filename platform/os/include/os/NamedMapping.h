// Named mappings shared by every process of the product: Qt shared memory whose native
// key is a file in the runtime folder. A mapping counts as present only while a process
// holds it; one whose holders all ended (also by SIGKILL) is removed on the next look.
#pragma once

#include <string>

#include <QSharedMemory>
#include <QString>

#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Os {

// Who may attach a mapping besides its creator's account.
enum class MappingAccess {
	// The creator's default: its own account only.
	Creator,
	// Root and the user of the graphical session, nobody else.
	Session,
};

// The native key that stands for a mapping name such as "Global\" + id: a file path
// inside the runtime folder, different for different names, never outside the folder.
QString namedMappingKey(const std::string& name);

// memory.setNativeKey for a mapping name: sets the mapped key when the name has a segment
// of its own (recorded by its key file), else a key that finds nothing, so that an attach
// never reaches another name's segment; a stale segment and its key file are removed
// first. Every attach and create of a named mapping goes through here.
void setNativeKey(QSharedMemory& memory, const std::string& name);

// True while a mapping of that name exists and at least one process holds it.
bool namedMappingExists(const std::string& name);

// Creates the mapping read-write with sizeBytes and access, or attaches read-write the
// one that a live holder keeps (its size must be at least sizeBytes). memory stays
// attached; on failure it is detached and the error names the step.
Public::Plinth::ErrorInfo createOrOpenNamedMapping(QSharedMemory& memory, const std::string& name, int sizeBytes,
												   MappingAccess access);

// Creates a new mapping read-write with sizeBytes and access, and attaches it; fails
// when a live one of that name exists (QSharedMemory::create for a mapping name).
Public::Plinth::ErrorInfo createNamedMapping(QSharedMemory& memory, const std::string& name, int sizeBytes,
											 MappingAccess access);

}  // namespace Os
}  // namespace Zelmora
