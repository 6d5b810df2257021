// Wall client records: process set-up, host reports, walls, matrices and screen details,
// and the two records that reach the client from its libraries (wall changes, login reply).
#pragma once

#include "Protocol/LayoutStructures.h"
#include "Protocol/ZLFields.h"
#include "Protocol/ZLPacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zelmora {
namespace Protocol {

// Desktop pixels; right and bottom lie just outside the rectangle.
struct ZLProtoRect final : public ZLPacket {
	ZL_PACKET(ZLProtoRect)
	int32_t left = 0;
	int32_t top = 0;
	// Width is right - left and height is bottom - top, with no + 1. A 1920x1080 monitor at the
	// origin has right 1920 and bottom 1080, and its neighbour to the right starts at left 1920
	// without overlapping it. The same holds for negative positions: left -1920 and right 0 are
	// also 1920 wide.
	int32_t right = 0;
	int32_t bottom = 0;
};
// Each member of the struct appears in this list, in declaration order. Extend the list together
// with the struct, since the macro knows just the names it is given.
ZL_FIELDS(ZLProtoRect, left, top, right, bottom)

// Connection data of a server system.
struct ZLProtosNewSystemInfo final : public ZLPacket {
	ZL_PACKET(ZLProtosNewSystemInfo)
	std::string address;
	std::string text2;
	std::string userName;
	// Listed in ZL_FIELDS like the other members, so treat the serialized form of this record, and
	// of the records that contain it, as holding a credential.
	std::string password;
	std::string text5;
};
ZL_FIELDS(ZLProtosNewSystemInfo, address, text2, userName, password, text5)

// One monitor of the host; id is the hex MD5 of its device id, index 1-based.
struct ZLProtoMuralonMonitor final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonMonitor)
	std::string id;
	// Stays 0 until it is filled in, which matches no monitor because numbering starts at 1.
	// Subtract 1 before using it as a position in a list: index 1 is element 0.
	int32_t index = 0;
	std::string name;
	ZLProtoRect rect;
};
ZL_FIELDS(ZLProtoMuralonMonitor, id, index, name, rect)
ZL_EQUALITY(ZLProtoMuralonMonitor)

struct ZLProtoVirtualScreenMonitor final : public ZLPacket {
	// Carries two rectangles: monitor.rect belongs to the monitor itself, area to this entry. The
	// monitor is held by value, so the entry keeps its own copy and doesn't follow later changes
	// to a host's monitor list.
	ZL_PACKET(ZLProtoVirtualScreenMonitor)
	ZLProtoMuralonMonitor monitor;
	ZLProtoRect area;
};
ZL_FIELDS(ZLProtoVirtualScreenMonitor, monitor, area)

struct ZLProtoMuralonConfigScreen final : public ZLPacket {
	// The id is the key that ZLProtoMuralonMartrixLayout::screenId refers to. If it changes here,
	// the layouts that name the old id no longer find their screen.
	ZL_PACKET(ZLProtoMuralonConfigScreen)
	std::string id;
	std::string name;
	std::vector<ZLProtoVirtualScreenMonitor> monitors;
};
ZL_FIELDS(ZLProtoMuralonConfigScreen, id, name, monitors)

struct ZLProtoMuralonNetworkInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonNetworkInfo)
	std::string text;
	int32_t value = 0;
};
ZL_FIELDS(ZLProtoMuralonNetworkInfo, text, value)

struct ZLProtoMuralonVirtualScreen final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonVirtualScreen)
	ZLProtoMuralonConfigScreen config;
	ZLProtoRect rect;
	std::string text;
	ZLProtoMuralonNetworkInfo network;
	int32_t value = 0;
};
ZL_FIELDS(ZLProtoMuralonVirtualScreen, config, rect, text, network, value)

struct ZLProtoMuralonVirtualScreens final : public ZLPacket {
	// The list form of the screen record, used both in the host's requests and in a wall, so a
	// member added here reaches both.
	ZL_PACKET(ZLProtoMuralonVirtualScreens)
	std::vector<ZLProtoMuralonVirtualScreen> screens;
	std::string text;
};
ZL_FIELDS(ZLProtoMuralonVirtualScreens, screens, text)

// The create record a display process reads from its shared memory.
struct ZLProtoMuralonCreateInfo final : public ZLPacket {
	// Holds exactly one virtual screen, while the host's request below holds a list of them.
	// Parsing succeeds only into a target whose typeName() equals the "type" in the text, so
	// writer and reader have to agree on this struct.
	ZL_PACKET(ZLProtoMuralonCreateInfo)
	ZLProtosNewSystemInfo systemInfo;
	ZLProtoMuralonVirtualScreen virtualScreen;
};
ZL_FIELDS(ZLProtoMuralonCreateInfo, systemInfo, virtualScreen)

// Body of the host's create and destroy requests.
struct ZLProtoMuralonCreateVirtualScreen final : public ZLPacket {
	// Since create and destroy share this body, a destroy request has recover and matrixId as
	// well; they stay false and empty unless the sender sets them.
	ZL_PACKET(ZLProtoMuralonCreateVirtualScreen)
	ZLProtosNewSystemInfo systemInfo;
	ZLProtoMuralonVirtualScreens screens;
	bool recover = false;
	std::string matrixId;
};
ZL_FIELDS(ZLProtoMuralonCreateVirtualScreen, systemInfo, screens, recover, matrixId)

struct ZLProtoServerMachineInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoServerMachineInfo)
	std::string version;
	std::string machineId;
	std::string text3;
	int32_t systemType = 0;
	int32_t systemBits = 0;
	std::string buildDate;
	bool flag = false;
	std::string hostName;
	std::string systemVersion;
};
ZL_FIELDS(ZLProtoServerMachineInfo, version, machineId, text3, systemType, systemBits, buildDate, flag, hostName,
		  systemVersion)
ZL_EQUALITY(ZLProtoServerMachineInfo)

struct ZLProtoMuralonBasicInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonBasicInfo)
	std::string name;
	int32_t type = 0;
	// Nested by value in the host record through basic, so a member added to
	// ZLProtoServerMachineInfo also becomes part of what the host sends to the server.
	ZLProtoServerMachineInfo machine;
};
ZL_FIELDS(ZLProtoMuralonBasicInfo, name, type, machine)
ZL_EQUALITY(ZLProtoMuralonBasicInfo)

// Host information sent to the server.
struct ZLProtoMuralonHost final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonHost)
	ZLProtoMuralonBasicInfo basic;
	ZLProtoMuralonNetworkInfo network;
	std::vector<ZLProtoMuralonMonitor> monitors;
};
ZL_FIELDS(ZLProtoMuralonHost, basic, network, monitors)
ZL_INEQUALITY(ZLProtoMuralonHost)

struct ZLProtoMuralonVersionNotify final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonVersionNotify)
	std::string hostName;
	// Starts as false, so a notice that nobody filled in reads as not compatible.
	bool compatible = false;
	std::string version;
};
ZL_FIELDS(ZLProtoMuralonVersionNotify, hostName, compatible, version)

struct ZLProtoVirtualScreenStatusInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoVirtualScreenStatusInfo)
	std::string text1;
	std::string text2;
	int32_t value = 0;
};
ZL_FIELDS(ZLProtoVirtualScreenStatusInfo, text1, text2, value)

struct ZLProtoVirtualScreenStatusInfos final : public ZLPacket {
	ZL_PACKET(ZLProtoVirtualScreenStatusInfos)
	std::vector<ZLProtoVirtualScreenStatusInfo> items;
};
ZL_FIELDS(ZLProtoVirtualScreenStatusInfos, items)

struct ZLProtoVirtualScreenInfo final : public ZLPacket {
	// Pairs one screen with its own status. ZLProtoMuralonDetail instead keeps the statuses in a
	// list apart from the screens.
	ZL_PACKET(ZLProtoVirtualScreenInfo)
	ZLProtoMuralonVirtualScreen screen;
	ZLProtoVirtualScreenStatusInfo status;
};
ZL_FIELDS(ZLProtoVirtualScreenInfo, screen, status)

// The wall record of a screen; wallId names the wall.
struct ZLProtoMuralonDetailInfo final : public ZLPacket {
	// Has a rectangle but no screens or matrices; ZLProtoMuralonInfo is the record that carries
	// those lists.
	ZL_PACKET(ZLProtoMuralonDetailInfo)
	std::string wallId;
	std::string text2;
	ZLProtoRect rect;
	int32_t value1 = 0;
	int32_t value2 = 0;
};
ZL_FIELDS(ZLProtoMuralonDetailInfo, wallId, text2, rect, value1, value2)

struct ZLProtoMuralonMartrixLayoutTourDetail final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonMartrixLayoutTourDetail)
	std::string text1;
	std::string text2;
	int32_t value1 = 0;
	int32_t value2 = 0;
	int32_t value3 = 0;
};
ZL_FIELDS(ZLProtoMuralonMartrixLayoutTourDetail, text1, text2, value1, value2, value3)

struct ZLProtoMuralonMartrixLayoutViewDetail final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonMartrixLayoutViewDetail)
	std::string text;
	int32_t value1 = 0;
	int32_t value2 = 0;
};
ZL_FIELDS(ZLProtoMuralonMartrixLayoutViewDetail, text, value1, value2)

struct ZLProtoMuralonMartrixLayoutDetail final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonMartrixLayoutDetail)
	ZLProtoMuralonMartrixLayoutTourDetail tour;
	ZLProtoMuralonMartrixLayoutViewDetail view;
	// The same type as ZLProtoClientViewInfo::container, so the values can be assigned across
	// directly, and a change to that type affects matrices and container state alike.
	ZLProtoClientContailerInfo container;
};
ZL_FIELDS(ZLProtoMuralonMartrixLayoutDetail, tour, view, container)

// What one virtual screen (screenId = its config.id) shows in a matrix.
struct ZLProtoMuralonMartrixLayout final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonMartrixLayout)
	std::string screenId;
	// Tour, view and container are all present by value. There is no null to test for: a part that
	// was not filled in has empty strings and zeros.
	ZLProtoMuralonMartrixLayoutDetail detail;
	// Panes in the form that ZLProtoLayoutInfo::nodes also uses, without the paneId that
	// ZLProtoClientViewNode adds.
	std::vector<ZLProtoLayoutNode> nodes;
};
ZL_FIELDS(ZLProtoMuralonMartrixLayout, screenId, detail, nodes)

struct ZLProtoMuralonMartrixInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonMartrixInfo)
	std::string id;
	std::string text2;
	std::string text3;
	// A flag of each matrix, not of the list, so the structure itself rules out neither several
	// matrices in use nor none. Code that looks for the current one has to cope with both.
	bool inUse = false;
	std::vector<ZLProtoMuralonMartrixLayout> layouts;
};
ZL_FIELDS(ZLProtoMuralonMartrixInfo, id, text2, text3, inUse, layouts)

struct ZLProtoMuralonMartrixInfos final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonMartrixInfos)
	std::vector<ZLProtoMuralonMartrixInfo> items;
};
ZL_FIELDS(ZLProtoMuralonMartrixInfos, items)

// One wall with its screens and matrices.
struct ZLProtoMuralonInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonInfo)
	std::string text1;
	std::string text2;
	ZLProtoRect rect;
	// Screens and matrices are joined by id, not by position. With screens whose config.id is "a"
	// and "b", a layout with screenId "b" describes the second screen even if it is the first
	// layout of its matrix.
	ZLProtoMuralonVirtualScreens screens;
	ZLProtoMuralonMartrixInfos matrices;
	int32_t value1 = 0;
	int32_t value2 = 0;
};
ZL_FIELDS(ZLProtoMuralonInfo, text1, text2, rect, screens, matrices, value1, value2)

struct ZLProtoMuralonDetail final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonDetail)
	ZLProtoMuralonInfo info;
	// Nothing in the structure ties this list's length or order to info.screens, so don't index
	// one with a position taken from the other.
	ZLProtoVirtualScreenStatusInfos statuses;
	int32_t value1 = 0;
	int32_t value2 = 0;
};
ZL_FIELDS(ZLProtoMuralonDetail, info, statuses, value1, value2)

// The walls whose screens changed.
struct ZLProtoMuralonDetails final : public ZLPacket {
	// Each entry has room for a complete wall, with its screens, matrices and statuses, rather
	// than a list of differences. Copying the record copies that whole tree.
	ZL_PACKET(ZLProtoMuralonDetails)
	std::vector<ZLProtoMuralonDetail> details;
};
ZL_FIELDS(ZLProtoMuralonDetails, details)

// Reply of a client login: who is logged in and the session token; never a password.
struct ZLProtoLoginResponse final : public ZLPacket {
	ZL_PACKET(ZLProtoLoginResponse)
	std::string userId;
	std::string userName;
	// Identifies the session, so handle the serialized reply as carefully as the token itself.
	std::string token;
	std::string serverVersion;
};
ZL_FIELDS(ZLProtoLoginResponse, userId, userName, token, serverVersion)

}  // namespace Protocol
}  // namespace Zelmora
