// Bodies of the integration process's topics (external services and their doors) and
// the user-account records declared with them.
#pragma once

#include "Protocol/ZLFields.h"
#include "Protocol/ZLPacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zelmora {
namespace Protocol {

// These records carry service, door and user data between processes as JSON text, through the
// parse and serialize functions of ZLPacket. Services, doors and door commands each have a single
// record and a list record around it; the two are different types, so the text of one doesn't
// parse into the other. The user records nest by value, which is why the inner ones are defined
// first.
struct ZLProtoString final : public ZLPacket {
	ZL_PACKET(ZLProtoString)
	std::string value;
};
ZL_FIELDS(ZLProtoString, value)

// One external service; type selects the plug-in factory.
struct ZLProtoThirdPartyServiceInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoThirdPartyServiceInfo)
	std::string id;
	std::string name;
	// 0 until set.
	int32_t type = 0;
	std::string address;
	int32_t port = 0;
	std::string user;
	std::string password;
	bool online = false;
};
ZL_FIELDS(ZLProtoThirdPartyServiceInfo, id, name, type, address, port, user, password, online)
ZL_EQUALITY(ZLProtoThirdPartyServiceInfo)

struct ZLProtoThirdPartyServiceInfos final : public ZLPacket {
	ZL_PACKET(ZLProtoThirdPartyServiceInfos)
	std::vector<ZLProtoThirdPartyServiceInfo> infos;
};
ZL_FIELDS(ZLProtoThirdPartyServiceInfos, infos)

struct ZLProtoThirdPartyDoorInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoThirdPartyDoorInfo)
	std::string id;
	std::string name;
	std::string serviceId;
	// Separate from id above. A door command has the same three strings, so copy each to its
	// namesake and don't use one for another.
	std::string doorId;
	std::string note;
	bool status = false;
	bool open = false;
};
ZL_FIELDS(ZLProtoThirdPartyDoorInfo, id, name, serviceId, doorId, note, status, open)

struct ZLProtoThirdPartyDoorInfos final : public ZLPacket {
	ZL_PACKET(ZLProtoThirdPartyDoorInfos)
	std::vector<ZLProtoThirdPartyDoorInfo> infos;
};
ZL_FIELDS(ZLProtoThirdPartyDoorInfos, infos)

// One door command; keepOpenSeconds 0 for none.
struct ZLProtoThirdDoorControlInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoThirdDoorControlInfo)
	std::string id;
	int32_t controlType = 0;
	// Whole seconds: half a minute is 30.
	int32_t keepOpenSeconds = 0;
	std::string serviceId;
	std::string doorId;
};
ZL_FIELDS(ZLProtoThirdDoorControlInfo, id, controlType, keepOpenSeconds, serviceId, doorId)

struct ZLProtoThirdDoorControlInfos final : public ZLPacket {
	ZL_PACKET(ZLProtoThirdDoorControlInfos)
	std::vector<ZLProtoThirdDoorControlInfo> infos;
	// Belongs to the whole batch, not to a single command. It is unsigned, unlike the other
	// numbers in these records, so assigning -1 stores 4294967295.
	uint32_t extra = 0;
};
ZL_FIELDS(ZLProtoThirdDoorControlInfos, infos, extra)

struct ZLProtoUserForceModifyInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoUserForceModifyInfo)
	bool flag1 = false;
	bool flag2 = false;
	int64_t value = 0;
};
ZL_FIELDS(ZLProtoUserForceModifyInfo, flag1, flag2, value)

struct ZLProtoUserInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoUserInfo)
	std::string text1;
	std::string text2;
	std::string text3;
	std::string text4;
	bool flag1 = false;
	std::string text5;
	std::string text6;
	int64_t value1 = 0;
	bool flag2 = false;
	int32_t value2 = 0;
	std::string text7;
	bool flag3 = false;
	bool flag4 = false;
	// Held by value and therefore present in every user record. One that was never filled in can't
	// be told from one with both flags false and value 0.
	ZLProtoUserForceModifyInfo forceModify;
	int64_t value3 = 0;
	int32_t value4 = 0;
};
// Names all sixteen members in declaration order; keep the two in step when adding one.
ZL_FIELDS(ZLProtoUserInfo, text1, text2, text3, text4, flag1, text5, text6, value1, flag2, value2, text7, flag3, flag4,
		  forceModify, value3, value4)

struct ZLProtoUserLoginInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoUserLoginInfo)
	ZLProtoUserInfo user;
	std::string text1;
	int64_t value1 = 0;
	std::string text2;
	int32_t value2 = 0;
};
ZL_FIELDS(ZLProtoUserLoginInfo, user, text1, value1, text2, value2)

struct ZLProtoAuthUserInfo final : public ZLPacket {
	// The outermost of four nested levels: the innermost flag is reached as
	// login.user.forceModify.flag1. A member added to an inner record shows up in this one too.
	ZL_PACKET(ZLProtoAuthUserInfo)
	ZLProtoUserLoginInfo login;
	int32_t value = 0;
};
ZL_FIELDS(ZLProtoAuthUserInfo, login, value)

}  // namespace Protocol
}  // namespace Zelmora
