// Child program of the process tests. The first argument names the mode; the exit
// code reports the result (0 yes, 1 no, 2 usage or set-up error).
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <grp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Plinth/Host.h"
#include "Plinth/Process.h"

using Public::Plinth::Process;

namespace {

void sleepForever() {
	for (;;) ::pause();
}

// Writes text to path + ".tmp" and renames it, so a reader never sees half of it.
bool report(const std::string& path, const std::string& text) {
	std::string temporary = path + ".tmp";
	{
		std::ofstream out(temporary);
		out << text;
		if (!out) return false;
	}
	return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Descriptors open beside 0-2 (the folder listing itself excluded).
int countExtraDescriptors() {
	DIR* folder = ::opendir("/proc/self/fd");
	if (folder == nullptr) return -1;
	int own = ::dirfd(folder);
	int count = 0;
	while (struct dirent* entry = ::readdir(folder)) {
		if (entry->d_name[0] == '.') continue;
		int fd = std::atoi(entry->d_name);
		if (fd > 2 && fd != own) ++count;
	}
	::closedir(folder);
	return count;
}

std::string linkOf(const char* path) {
	char target[256];
	ssize_t length = ::readlink(path, target, sizeof(target) - 1);
	if (length < 0) return std::string();
	target[length] = '\0';
	return target;
}

}  // namespace

int main(int argc, char** argv) {
	if (argc < 2) return 2;
	std::string mode = argv[1];

	if (mode == "sleep" && argc == 3) {
		::usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000u);
		return 0;
	}
	if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
	if (mode == "forever") sleepForever();
	if (mode == "args" && argc >= 3) {
		// Writes the remaining arguments, one per line.
		std::string text;
		for (int i = 3; i < argc; ++i) text += std::string(argv[i]) + "\n";
		return report(argv[2], text) ? 0 : 2;
	}
	if (mode == "env" && argc == 4) {
		const char* value = std::getenv(argv[2]);
		return value != nullptr && std::string(value) == argv[3] ? 0 : 1;
	}
	if (mode == "noenv" && argc == 3) return std::getenv(argv[2]) == nullptr ? 0 : 1;
	if (mode == "cwd" && argc == 3) {
		char here[4096];
		return ::getcwd(here, sizeof(here)) != nullptr && std::string(here) == argv[2] ? 0 : 1;
	}
	if (mode == "fds") return countExtraDescriptors() == 0 ? 0 : 1;
	if (mode == "stdin-null") return linkOf("/proc/self/fd/0") == "/dev/null" ? 0 : 1;
	if (mode == "stdin-kept" && argc == 3) return linkOf("/proc/self/fd/0") == argv[2] ? 0 : 1;
	if (mode == "own-group") return ::getpgid(0) == ::getpid() ? 0 : 1;
	if (mode == "parent-group") return ::getpgid(0) == ::getpgid(::getppid()) ? 0 : 1;
	if (mode == "signals-default") {
		sigset_t blocked;
		if (sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0) return 2;
		struct sigaction action;
		if (sigaction(SIGPIPE, nullptr, &action) != 0) return 2;
		return sigisemptyset(&blocked) && action.sa_handler == SIG_DFL ? 0 : 1;
	}
	if (mode == "parent" && argc == 4) {
		// Starts "forever" as a grandchild, with or without the parent tie, reports its
		// id and waits to be killed.
		Process::Options options;
		options.killWithParent = std::string(argv[3]) == "tied";
		std::vector<std::string> arguments = {"forever"};
		std::shared_ptr<Process> child = Process::createProcess(argv[0], arguments, true, false, &options);
		if (!child) return 2;
		if (!report(argv[2], std::to_string(child->pid()))) return 2;
		sleepForever();
	}
	// As the account nobody: 0 when the port has a listener of unknown owner, 1 when
	// not, 3 when the account cannot be taken.
	if (mode == "unknown-listener-as-nobody" && argc == 3) {
		const uid_t nobody = 65534;
		if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) return 3;
		Public::Plinth::Host::PortOwnInfo unknown;
		unknown.pid = 0;
		uint16_t port = static_cast<uint16_t>(std::atoi(argv[2]));
		return Public::Plinth::Host::getPortOwnInfo(port, Public::Plinth::Host::PortType_TCP).count(unknown) == 1 ? 0 : 1;
	}
	if (mode == "listen" && argc == 3) {
		int fd = ::socket(AF_INET, SOCK_STREAM, 0);
		struct sockaddr_in address;
		std::memset(&address, 0, sizeof(address));
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(address);
		if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0 ||
			::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
			return 2;
		if (!report(argv[2], std::to_string(ntohs(address.sin_port)))) return 2;
		sleepForever();
	}
	return 2;
}
