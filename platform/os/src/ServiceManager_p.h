// Shared by the registry and the dispatcher: the files a service leaves (record, status,
// control socket), their text forms, the fault codes, and the system calls behind them
// (ServiceManager_posix.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/ServiceManager.h"
#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Os {
namespace detail {

// An ErrorInfo of one fault that has no native number (access denied has one: fromNative).
Public::Plinth::ErrorInfo serviceError(ServiceFault fault, const std::string& message);

struct ServiceRecord {
	std::string name;
	std::string displayName;
	std::string binaryPath;
	bool deleted = false;
};

// Where a service's files are. The key folds ASCII case: service names are case-insensitive.
struct ServicePaths {
	std::string record;  // in the state folder
	std::string status;  // in the runtime folder
	std::string socket;  // in the runtime folder, short enough for a socket address
};
std::string stateFolderPath();
ServicePaths servicePaths(const std::string& stateFolder, const std::string& runtimeFolder, const std::string& name);
bool hasControlCharacter(const std::string& text);
// Empty when name is fit for the registry, else why not.
std::string checkName(const std::string& name);

std::string encodeRecord(const ServiceRecord& record);
bool decodeRecord(const std::string& text, ServiceRecord& record);

// A published status, with the identity of the process that published it.
struct PublishedStatus {
	ServiceStatus status;
	int pid = 0;
	uint64_t startTime = 0;
};
std::string encodeStatus(const PublishedStatus& published);
bool decodeStatus(const std::string& text, PublishedStatus& published);

// Control exchange on the socket: a request is the control code; a reply is the fault
// (as an int) and the status text.
const int controlTimeoutMs = 30000;
std::string encodeReply(ServiceFault fault, const PublishedStatus& published);
bool decodeReply(const std::string& text, ServiceFault& fault, PublishedStatus& published);

// Reads the record; DoesNotExist when there is none. Its owner is returned too.
Public::Plinth::ErrorInfo loadRecord(const std::string& path, ServiceRecord& record, unsigned& owner);
// The status published under path, trusted only when its file belongs to root or to
// trustedOwner; false when there is none (or it is not trusted or not readable).
bool loadStatus(const std::string& path, unsigned trustedOwner, PublishedStatus& published);
// The status as a reader should see it: the published one while its process lives, else Stopped.
ServiceStatus effectiveStatus(bool published, const PublishedStatus& status);
// Splits an image path: a quoted or a blank-terminated program, then arguments split at
// blanks ("double quotes" keep blanks). False when there is no program.
bool splitImagePath(const std::string& imagePath, std::string& program, std::vector<std::string>& arguments);
// Removes the record of a deleted service that has stopped (and its status); the caller holds the registry lock.
void finishDeletion(const ServicePaths& paths);

// --- system calls (one implementation per operating system) ---

// True for the native numbers that mean "access denied".
bool isAccessDeniedNative(int native);
// Access denied, with the native number, for the operation.
Public::Plinth::ErrorInfo accessDenied(const std::string& operation);
// The effective user of this process.
unsigned currentUser();
// Creates the folder and its parents (mode 0755).
Public::Plinth::ErrorInfo makeFolder(const std::string& path);
// AccessDenied (native number kept) unless this process may create and replace files in folder.
Public::Plinth::ErrorInfo checkWritable(const std::string& folder);
// missing is set when the file does not exist (the result is then a failure, too).
Public::Plinth::ErrorInfo readFile(const std::string& path, std::string& content, unsigned& owner, bool& missing);
// Replaces the file through a temporary file and a rename; mode 0644.
Public::Plinth::ErrorInfo writeFileAtomic(const std::string& path, const std::string& content);
Public::Plinth::ErrorInfo removeFile(const std::string& path);
// The owner of a socket file; false when it is missing or not a socket.
bool socketOwner(const std::string& path, unsigned& owner);

// Exclusive lock of the whole registry, held until the object goes away.
class RegistryLock {
public:
	explicit RegistryLock(const std::string& folder);
	~RegistryLock();
	RegistryLock(const RegistryLock&) = delete;
	RegistryLock& operator=(const RegistryLock&) = delete;
	const Public::Plinth::ErrorInfo& result() const { return result_; }

private:
	int fd_ = -1;
	Public::Plinth::ErrorInfo result_;
};

// The start time of a process in the kernel's ticks; 0 when it is gone or has ended.
uint64_t processStartTime(int pid);
// True while the process with that id and start time runs.
bool processAlive(int pid, uint64_t startTime);
void killProcess(int pid, uint64_t startTime);
// Starts program detached (own session, streams on /dev/null, folder "/"), with
// environment added to the inherited one; returns once it runs the program.
Public::Plinth::ErrorInfo spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
										const std::vector<std::string>& environment, int& pid, uint64_t& startTime);
// Sends request to the socket and reads the whole reply, within timeoutMs.
Public::Plinth::ErrorInfo exchange(const std::string& socketPath, const std::string& request, int timeoutMs,
								   std::string& reply);

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
