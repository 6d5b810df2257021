// One server of a server system as the client SDK's server list gives it: the server
// node (with the servers below it in children) and the addresses it is reached at.
// The wall client reads detail.version, detail.addresses, detail.port,
// selection.selected and addresses; everything else is carried.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Protocol/MuralonStructures.h"
#include "Protocol/ZLFields.h"
#include "Protocol/ZLPacket.h"

struct ZLServerNodeIdentity final : public Zelmora::Protocol::ZLPacket {
	ZL_PACKET(ZLServerNodeIdentity)
	std::string id;
	std::string name;
};

struct ZLServerNodeDetail final : public Zelmora::Protocol::ZLPacket {
	ZL_PACKET(ZLServerNodeDetail)
	std::string systemId;
	std::string name;
	std::string version;  // version text of the server's programs, e.g. "1.5.0.0"
	int32_t type = 0;
	int32_t status = 0;
	std::vector<std::string> addresses;  // addresses the server reports for itself
	int32_t netType = 0;
	std::string mqAddress;
	uint32_t port = 0;  // the server's broker port (0: unknown)
	int32_t httpPort = 0;
	std::string description;
	Zelmora::Protocol::ZLProtoServerMachineInfo machine;
};

struct ZLServerNodeTime final : public Zelmora::Protocol::ZLPacket {
	ZL_PACKET(ZLServerNodeTime)
	int64_t startTimeMs = 0;
	int64_t runTimeMs = 0;
};

struct ZLServerNodeSelection final : public Zelmora::Protocol::ZLPacket {
	ZL_PACKET(ZLServerNodeSelection)
	bool selected = false;  // the server of the system that clients talk to
	int32_t priority = 0;
};

struct ZLServerNodeLoad final : public Zelmora::Protocol::ZLPacket {
	ZL_PACKET(ZLServerNodeLoad)
	int32_t cpuPercent = 0;
	int32_t memoryPercent = 0;
};

struct ZLServerNodeCapacity final : public Zelmora::Protocol::ZLPacket {
	ZL_PACKET(ZLServerNodeCapacity)
	int32_t maxClients = 0;
	int32_t clients = 0;
};

struct ZLServerNodeModule final : public Zelmora::Protocol::ZLPacket {
	ZL_PACKET(ZLServerNodeModule)
	std::string name;
};

struct ZLServerNode final : public Zelmora::Protocol::ZLPacket {
	ZL_PACKET(ZLServerNode)
	ZLServerNodeIdentity identity;
	ZLServerNodeDetail detail;
	ZLServerNodeTime time;
	ZLServerNodeSelection selection;
	ZLServerNodeLoad load;
	ZLServerNodeCapacity capacity;
	std::vector<ZLServerNodeModule> modules;
	std::vector<std::string> tags;
	std::vector<ZLServerNode> children;
};

struct ZLServerInfo final : public Zelmora::Protocol::ZLPacket {
	ZL_PACKET(ZLServerInfo)
	ZLServerNode node;
	std::vector<std::string> addresses;  // addresses the client knows the server by
};

namespace Zelmora {
namespace Protocol {

ZL_FIELDS(ZLServerNodeIdentity, id, name)
ZL_FIELDS(ZLServerNodeDetail, systemId, name, version, type, status, addresses, netType, mqAddress, port, httpPort,
		  description, machine)
ZL_FIELDS(ZLServerNodeTime, startTimeMs, runTimeMs)
ZL_FIELDS(ZLServerNodeSelection, selected, priority)
ZL_FIELDS(ZLServerNodeLoad, cpuPercent, memoryPercent)
ZL_FIELDS(ZLServerNodeCapacity, maxClients, clients)
ZL_FIELDS(ZLServerNodeModule, name)
ZL_FIELDS(ZLServerNode, identity, detail, time, selection, load, capacity, modules, tags, children)
ZL_FIELDS(ZLServerInfo, node, addresses)

}  // namespace Protocol
}  // namespace Zelmora
