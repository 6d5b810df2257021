// Runs the client's session launch inside the container: "console|user FILE" starts
// /bin/sh in the active session that way, which writes its user id and environment to
// FILE; exit 0 when the child was started and wrote it, 1 when no way applied, 2 when the
// child failed.
#include <cstring>
#include <memory>
#include <string>

#include "Muralon/VirtualScreenProcess.h"

int main(int argc, char** argv) {
	if (argc != 3) return 3;
	std::string script = "{ id -u; env; } > '" + std::string(argv[2]) + "'";
	std::shared_ptr<Public::Plinth::Process> process;
	uint32_t processId = 0;
	bool started = std::strcmp(argv[1], "user") == 0
					   ? Zelmora::Muralon::createProcessAsActiveUser("/bin/sh", {"-c", script}, false, process, processId)
					   : Zelmora::Muralon::createProcessInConsoleSession("/bin/sh", {"-c", script}, false, process, processId);
	if (!started) return 1;
	int exitCode = -1;
	return process->waitExit(10000, &exitCode) && exitCode == 0 ? 0 : 2;
}
