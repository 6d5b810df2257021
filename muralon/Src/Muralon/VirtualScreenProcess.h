// One display process per virtual screen: the create record handed over in the screen
// segment, this executable started with "/ui" in the user's session and tied to the host
// like a job (it ends when the host ends), restarted with "recover" when it vanished, and
// ended when the object goes. start runs on a message-queue thread, checkProcess on the
// host's timer thread; the object may be released on either.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Plinth/ErrorInfo.h"
#include "Plinth/Process.h"
#include "Protocol/MuralonStructures.h"

namespace Zelmora {
namespace Muralon {

class VirtualScreenProcess {
public:
	explicit VirtualScreenProcess(const Protocol::ZLProtoMuralonCreateInfo& createInfo);
	// stopProcess, then the segment is released.
	virtual ~VirtualScreenProcess();
	VirtualScreenProcess(const VirtualScreenProcess&) = delete;
	VirtualScreenProcess& operator=(const VirtualScreenProcess&) = delete;

	// Writes the screen segment (once) and starts the child. Code -1 when the segment
	// cannot be made (one of that name exists) or the child cannot be started.
	Public::Plinth::ErrorInfo start(bool recover, const std::string& matrixId);
	// Starts the child unless one is held; code -1 when it cannot be started.
	Public::Plinth::ErrorInfo startProcess(bool recover, const std::string& matrixId);
	// Restarts a child that is no longer running, with "recover".
	void checkProcess();
	// Ends the child and everything it started; always code 0. The process id is kept.
	Public::Plinth::ErrorInfo stopProcess();

	std::string screenId() const;
	// The id of the last child started, 0 before the first.
	uint32_t processId() const;

private:
	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
};

// "/ui", the screen id, then "recover" when recover is set, else "martrixid" and the
// matrix id when it is not empty.
std::vector<std::string> displayArguments(const std::string& screenId, bool recover, const std::string& matrixId);

// Starts executable with arguments (each one argument of the child, whatever it holds)
// in the user's graphical session. Where logind keeps the sessions: the active X11
// session of seat0 (its display, cookie, runtime folder and session id), as root when
// the caller is root, else as that session's user when the caller is that user, else as
// a plain child; with no graphical session active nothing is started, and a child of a
// session is killed when that session ends. Elsewhere: with the caller's own session when
// it has a display that is up, else with the display, X authority and runtime folder of
// the first running process (lowest id) whose display is up, else as a plain child.
// endWithCaller ties the
// child to this process like a job object: it is killed when this process ends and leads
// a process group of its own; otherwise it also leads its own group and outlives the
// caller. True when a process was created; the outputs are written only then.
bool createProcessInSession(const std::string& executable, const std::vector<std::string>& arguments, bool endWithCaller,
							std::shared_ptr<Public::Plinth::Process>& process, uint32_t& processId);
// The first two ways of createProcessInSession, each on its own; with logind the second
// runs the child as the session's user (root callers change the account with setpriv).
bool createProcessInConsoleSession(const std::string& executable, const std::vector<std::string>& arguments,
								   bool endWithCaller, std::shared_ptr<Public::Plinth::Process>& process,
								   uint32_t& processId);
bool createProcessAsActiveUser(const std::string& executable, const std::vector<std::string>& arguments,
							   bool endWithCaller, std::shared_ptr<Public::Plinth::Process>& process, uint32_t& processId);

}  // namespace Muralon
}  // namespace Zelmora
