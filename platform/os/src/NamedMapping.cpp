#include "os/NamedMapping.h"

#include <vector>

#include <QFile>

#include "Base/Log.h"
#include "NamedMapping_p.h"
#include "Plinth/RuntimeFolder.h"

namespace Zelmora {
namespace Os {

using Public::Plinth::ErrorInfo;

namespace {

std::string keyPathIn(const std::string& folder, const std::string& name) {
	// The prefix keeps key files apart from the other objects of the runtime folder
	// (named-mutex lock files), which Qt must never remove at a last detach.
	return folder + "/shm-" + Public::Plinth::runtimeFileName(name) + ".key";
}

// Where this process makes the name's key file.
std::string keyPath(const std::string& name) { return keyPathIn(Public::Plinth::runtimeFolder(), name); }

// A key file that cannot exist: a path below a device.
const char absentKey[] = "/dev/null/absent";

ErrorInfo qtError(const char* operation, const std::string& name, const QSharedMemory& memory) {
	return ErrorInfo(Public::Plinth::Error_Code_Fail,
					 std::string(operation) + " of mapping '" + name + "': " + memory.errorString().toStdString());
}

}  // namespace

QString namedMappingKey(const std::string& name) { return QFile::decodeName(keyPath(name).c_str()); }

void setNativeKey(QSharedMemory& memory, const std::string& name) {
	std::vector<std::string> folders = Public::Plinth::runtimeLookupFolders();
	for (const std::string& folder : folders) {
		std::string path = keyPathIn(folder, name);
		detail::SegmentState state = detail::segmentState(path);
		if (state.exists && state.attachCount == 0 && !state.beingCreated && folder == folders.front()) {
			ErrorInfo removed = detail::removeStaleSegment(path);
			if (removed) {
				Public::Plinth::logPrint(Public::Plinth::LOG_Level_WARN, __FILE__, __FUNCTION__, __LINE__,
										 "stale mapping %s not removed: %s", name, removed.errorMessage());
			}
			state = detail::segmentState(path);
		}
		if (state.exists) {
			memory.setNativeKey(QFile::decodeName(path.c_str()));
			return;
		}
	}
	// Without a segment of its own the name's key file may key another name's segment:
	// Qt then gets a key that finds nothing.
	memory.setNativeKey(QString::fromLatin1(absentKey));
}

bool namedMappingExists(const std::string& name) {
	for (const std::string& folder : Public::Plinth::runtimeLookupFolders()) {
		detail::SegmentState state = detail::segmentState(keyPathIn(folder, name));
		if (state.exists && state.attachCount > 0) return true;
	}
	return false;
}

ErrorInfo createOrOpenNamedMapping(QSharedMemory& memory, const std::string& name, int sizeBytes,
								   MappingAccess access) {
	if (memory.isAttached())
		return ErrorInfo(Public::Plinth::Error_Code_Fail, "mapping '" + name + "': the object is attached already");
	// The segment is made here rather than by QSharedMemory::create: after a create that
	// found the mapping present, Qt 5 refuses every attach on the same object.
	std::string path = keyPath(name);
	for (int attempt = 0; attempt < 3; ++attempt) {
		setNativeKey(memory, name);
		if (memory.attach(QSharedMemory::ReadWrite)) {
			if (memory.size() >= sizeBytes) return ErrorInfo();
			memory.detach();
			return ErrorInfo(Public::Plinth::Error_Code_Fail,
							 "mapping '" + name + "' exists with a smaller size than " + std::to_string(sizeBytes));
		}
		if (memory.error() != QSharedMemory::NotFound) return qtError("attach", name, memory);
		bool alreadyExists = false;
		ErrorInfo created = detail::createSegment(path, sizeBytes, access == MappingAccess::Session, alreadyExists);
		if (created && !alreadyExists) return created;
		// Made now, by us or by a process that was quicker: attach it on the next round.
	}
	return ErrorInfo(Public::Plinth::Error_Code_Fail, "mapping '" + name + "' kept vanishing while it was opened");
}

ErrorInfo createNamedMapping(QSharedMemory& memory, const std::string& name, int sizeBytes, MappingAccess access) {
	// Qt garbles the handle of an attached object that is asked to create.
	if (memory.isAttached())
		return ErrorInfo(Public::Plinth::Error_Code_Fail, "mapping '" + name + "': the object is attached already");
	setNativeKey(memory, name);
	bool alreadyExists = false;
	ErrorInfo created = detail::createSegment(keyPath(name), sizeBytes, access == MappingAccess::Session, alreadyExists);
	if (created) return alreadyExists ? ErrorInfo(Public::Plinth::Error_Code_Fail, "mapping '" + name + "' exists already") : created;
	setNativeKey(memory, name);
	if (!memory.attach(QSharedMemory::ReadWrite)) return qtError("attach", name, memory);
	return ErrorInfo();
}

}  // namespace Os
}  // namespace Zelmora
