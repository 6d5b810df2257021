/*
 * Answers questions about the machine and its TCP ports from files under /etc and /proc and a few
 * system calls. To find a port's owners it joins two sources: the kernel's TCP tables give the
 * inodes of the port's sockets, and the descriptor links of the processes show who holds them.
 * Nothing is cached, and processes may come and go during the scan, so an answer is a snapshot.
 */
#include "Plinth/Host.h"

#include "Plinth/Md5.h"

#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace Public {
namespace Plinth {

namespace {

// A missing or unreadable file gives an empty string, just like an empty first line; getMachineID
// relies on that to move on to its next source.
std::string firstLine(const std::string& path) {
	std::ifstream in(path);
	std::string line;
	std::getline(in, line);
	while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
	return line;
}

// Picks the process folders out of /proc, whose names are pure digits.
bool isNumber(const char* text) {
	if (*text == '\0') return false;
	for (; *text != '\0'; ++text)
		if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
	return true;
}

const char listenState[] = "0A";

// Socket inodes of the local sockets on port listed in a /proc/net/tcp-style table;
// those in LISTEN state also go to listening.
void collectInodes(const std::string& table, uint16_t port, std::set<unsigned long>& inodes,
				   std::set<unsigned long>& listening) {
	std::ifstream in(table);
	std::string line;
	std::getline(in, line);  // column titles
	while (std::getline(in, line)) {
		std::istringstream fields(line);
		std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
		unsigned long inode = 0;
		// The inode is the tenth column; a line that is too short or malformed is skipped.
		if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
			continue;
		size_t colon = local.find(':');
		if (colon == std::string::npos) continue;
		// Address and port are in hexadecimal: "0100007F:1F90" is port 8080.
		unsigned long localPort = std::strtoul(local.c_str() + colon + 1, nullptr, 16);
		// Inode 0: a socket no process holds any more (TIME_WAIT and the like).
		if (localPort != port || inode == 0) continue;
		inodes.insert(inode);
		if (state == listenState) listening.insert(inode);
	}
}

// True when the process holds one of the sockets; each one found goes to found.
bool ownsAny(const std::string& pidText, const std::map<std::string, unsigned long>& links,
			 std::set<unsigned long>& found) {
	std::string folder = "/proc/" + pidText + "/fd";
	DIR* fds = ::opendir(folder.c_str());
	// The folder cannot be opened when the process has ended meanwhile or belongs to another
	// account; it then counts as holding nothing.
	if (fds == nullptr) return false;
	bool owns = false;
	char target[128];
	while (struct dirent* entry = ::readdir(fds)) {
		if (entry->d_name[0] == '.') continue;
		// readlinkat does not terminate the text, so one byte is kept free for that. A target cut
		// at 127 bytes does no harm, since the "socket:[...]" names looked up are far shorter.
		ssize_t length = ::readlinkat(::dirfd(fds), entry->d_name, target, sizeof(target) - 1);
		if (length <= 0) continue;
		target[length] = '\0';
		auto link = links.find(target);
		if (link == links.end()) continue;
		// The scan goes on after a hit: a process may hold several of the sockets, and a listener
		// missing from found would later be reported as having an unknown owner.
		found.insert(link->second);
		owns = true;
	}
	::closedir(fds);
	return owns;
}

}  // namespace

// Falls back from the systemd file to the D-Bus one and last to the MD5 of the host name. In that
// last case the id changes when the host is renamed.
std::string Host::getMachineID() {
	std::string id = firstLine("/etc/machine-id");
	if (id.empty()) id = firstLine("/var/lib/dbus/machine-id");
	if (!id.empty()) return id;
	std::string name = getHostName();
	Md5 digest;
	digest.init();
	digest.update(name.data(), name.size());
	return digest.hex();
}

std::string Host::getHostName() {
	char name[256] = {0};
	// The last byte is left out and stays zero, so even a truncated name is terminated.
	if (::gethostname(name, sizeof(name) - 1) != 0) return std::string();
	return name;
}

std::string Host::getSystemVerAndBits() {
	struct utsname info;
	if (::uname(&info) != 0) return std::string();
	std::string release = info.release;
	// "6.1.0-18-amd64" -> "6.1"
	size_t firstDot = release.find('.');
	size_t end = firstDot == std::string::npos ? std::string::npos : release.find_first_not_of("0123456789", firstDot + 1);
	std::string version = release.substr(0, end);
	std::string machine = info.machine;
	// Names such as "x86_64", "aarch64" and "ppc64le" carry the 64; s390x is 64-bit without saying
	// so.
	bool wide = machine.find("64") != std::string::npos || machine == "s390x";
	return std::string(info.sysname) + " " + version + " " + (wide ? "64bit" : "32bit");
}

// The width of this process, not of the kernel: a 32-bit build gives 32 on a 64-bit system too.
int Host::getSoftwareSystemBits() { return static_cast<int>(sizeof(void*) * 8); }

int Host::getSoftwareSystemType() { return SoftwareSystemType_Linux; }

int Host::getProcessorNum() {
	long count = ::sysconf(_SC_NPROCESSORS_ONLN);
	return count > 0 ? static_cast<int>(count) : 1;
}

std::set<Host::PortOwnInfo> Host::getPortOwnInfo(uint16_t port, int type) {
	std::set<PortOwnInfo> owners;
	if (type != PortType_TCP) return owners;

	std::set<unsigned long> inodes;
	std::set<unsigned long> listening;
	collectInodes("/proc/net/tcp", port, inodes, listening);
	collectInodes("/proc/net/tcp6", port, inodes, listening);
	if (inodes.empty()) return owners;

	std::map<std::string, unsigned long> links;
	// The keys are spelled like the link targets under /proc/<pid>/fd, so inode 12345 is found as
	// "socket:[12345]".
	for (unsigned long inode : inodes) links["socket:[" + std::to_string(inode) + "]"] = inode;

	std::set<unsigned long> found;
	if (DIR* proc = ::opendir("/proc")) {
		while (struct dirent* entry = ::readdir(proc)) {
			if (!isNumber(entry->d_name)) continue;
			if (ownsAny(entry->d_name, links, found)) {
				PortOwnInfo owner;
				owner.pid = std::atoi(entry->d_name);
				owners.insert(owner);
			}
		}
		::closedir(proc);
	}
	// A listener whose holder this process may not see (another account's) still
	// takes the port.
	for (unsigned long inode : listening) {
		if (found.count(inode) == 0) {
			// One default entry is enough to say that the port is taken, however many such
			// listeners there are.
			owners.insert(PortOwnInfo());
			break;
		}
	}
	return owners;
}

}  // namespace Plinth
}  // namespace Public
