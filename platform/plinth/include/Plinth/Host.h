// Facts about the machine and its operating system. Callable from any thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace Public {
namespace Plinth {

class Host {
public:
	// Values of getSoftwareSystemType.
	enum SoftwareSystemType {
		SoftwareSystemType_Unknown = 0,
		SoftwareSystemType_Windows = 1,
		SoftwareSystemType_Linux = 2,
	};

	// Socket types of getPortOwnInfo.
	enum PortType {
		PortType_TCP = 1,
	};

	// A process that owns a socket on the asked port; pid 0 stands for the holders,
	// unknown to this process, of a socket listening there.
	struct PortOwnInfo {
		int pid = 0;
		bool operator<(const PortOwnInfo& other) const { return pid < other.pid; }
		bool operator==(const PortOwnInfo& other) const { return pid == other.pid; }
	};

	// Stable id of the machine: /etc/machine-id, else /var/lib/dbus/machine-id,
	// else 32 hex digits derived from the host name.
	static std::string getMachineID();
	static std::string getHostName();
	// Kernel name, major.minor version and the machine's word size: "Linux 6.1 64bit".
	static std::string getSystemVerAndBits();
	// Word size of this program: 64 or 32.
	static int getSoftwareSystemBits();
	// The operating system this program runs on, one of SoftwareSystemType.
	static int getSoftwareSystemType();
	// Processors online, at least 1.
	static int getProcessorNum();
	// The processes owning a local socket of that type on port, in any state (TCP
	// over IPv4 and IPv6; other types give an empty set). Processes whose descriptors
	// this process may not read are left out; when such a process holds a socket in
	// LISTEN state there, one owner with pid 0 is listed for it.
	static std::set<PortOwnInfo> getPortOwnInfo(uint16_t port, int type);
};

}  // namespace Plinth
}  // namespace Public
