// Wall commands received by a display process, their bodies and their replies.
#pragma once

#include "Plinth/SharedBuffer.h"
#include "Protocol/LayoutStructures.h"
#include "Protocol/ZLFields.h"
#include "Protocol/ZLPacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zelmora {
namespace Protocol {

// One wall command; body holds the serialized body structure, empty when there is none.
struct ZLProtoVideoCommand final : public ZLPacket {
	ZL_PACKET(ZLProtoVideoCommand)
	int32_t command = 0;
	std::string id;
	Public::Plinth::SharedBuffer body;
};
ZL_FIELDS(ZLProtoVideoCommand, command, id, body)

struct ZLProtoMuralonLivePlayInfos final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonLivePlayInfos)
	std::vector<ZLProtoLayoutNodeSource> sources;
};
ZL_FIELDS(ZLProtoMuralonLivePlayInfos, sources)

// Container state as a command body, a reply and the stored window state.
struct ZLProtoMuralonWindowInfos final : public ZLPacket {
	ZL_PACKET(ZLProtoMuralonWindowInfos)
	ZLProtoClientViewInfo viewInfo;
};
ZL_FIELDS(ZLProtoMuralonWindowInfos, viewInfo)

struct ZLProtoScreenControl final : public ZLPacket {
	ZL_PACKET(ZLProtoScreenControl)
	std::string key;
	bool hold = false;
};
ZL_FIELDS(ZLProtoScreenControl, key, hold)

struct ZLProtoPlayerProjection final : public ZLPacket {
	ZL_PACKET(ZLProtoPlayerProjection)
	std::string text1;
	std::string text2;
	std::string text3;
};
ZL_FIELDS(ZLProtoPlayerProjection, text1, text2, text3)

// Positions are fractions of the pane's size; -1 means no position.
struct ZLProtoPlayerDigitalZoom final : public ZLPacket {
	ZL_PACKET(ZLProtoPlayerDigitalZoom)
	float zoom = 0;
	float x = 0;
	float y = 0;
};
ZL_FIELDS(ZLProtoPlayerDigitalZoom, zoom, x, y)

struct ZLProtoPlayerDigitalOrigin final : public ZLPacket {
	ZL_PACKET(ZLProtoPlayerDigitalOrigin)
	float x = 0;
	float y = 0;
};
ZL_FIELDS(ZLProtoPlayerDigitalOrigin, x, y)

// format: 0 "jpg", 1 "png", 2 "bmp".
struct ZLProtoPlayerPlayCaptureMemoryRequest final : public ZLPacket {
	ZL_PACKET(ZLProtoPlayerPlayCaptureMemoryRequest)
	int64_t value1 = 0;
	int32_t format = 0;
	int32_t value2 = 0;
	int32_t value3 = 0;
};
ZL_FIELDS(ZLProtoPlayerPlayCaptureMemoryRequest, value1, format, value2, value3)

// The encoded image, byte for byte.
struct ZLProtoPlayerPlayCaptureMemory final : public ZLPacket {
	ZL_PACKET(ZLProtoPlayerPlayCaptureMemory)
	std::string data;
};
ZL_FIELDS(ZLProtoPlayerPlayCaptureMemory, data)

struct ZLProtoFishEyeCreate final : public ZLPacket {
	ZL_PACKET(ZLProtoFishEyeCreate)
	float value1 = 0;
	float value2 = 0;
	float value3 = 0;
};
ZL_FIELDS(ZLProtoFishEyeCreate, value1, value2, value3)

struct ZLProtoFishEyeGeneralControl final : public ZLPacket {
	ZL_PACKET(ZLProtoFishEyeGeneralControl)
	int32_t control = 0;
};
ZL_FIELDS(ZLProtoFishEyeGeneralControl, control)

struct ZLProtoFishEyeSetPtzCmdSpeed final : public ZLPacket {
	ZL_PACKET(ZLProtoFishEyeSetPtzCmdSpeed)
	float speed = 0;
};
ZL_FIELDS(ZLProtoFishEyeSetPtzCmdSpeed, speed)

struct ZLProtoFishEyeSetPtzPreset final : public ZLPacket {
	ZL_PACKET(ZLProtoFishEyeSetPtzPreset)
	float value1 = 0;
	float value2 = 0;
	float value3 = 0;
};
ZL_FIELDS(ZLProtoFishEyeSetPtzPreset, value1, value2, value3)

struct ZLProtoFishEyeSetRAspect final : public ZLPacket {
	ZL_PACKET(ZLProtoFishEyeSetRAspect)
	float aspect = 0;
};
ZL_FIELDS(ZLProtoFishEyeSetRAspect, aspect)

// x, y: one point, handed on together.
struct ZLProtoFishEyeMouseControl final : public ZLPacket {
	ZL_PACKET(ZLProtoFishEyeMouseControl)
	int32_t x = 0;
	int32_t y = 0;
};
ZL_FIELDS(ZLProtoFishEyeMouseControl, x, y)

struct ZLProtoFishEyeMouseWheel final : public ZLPacket {
	ZL_PACKET(ZLProtoFishEyeMouseWheel)
	int32_t delta = 0;
	int32_t x = 0;
	int32_t y = 0;
};
ZL_FIELDS(ZLProtoFishEyeMouseWheel, delta, x, y)

}  // namespace Protocol
}  // namespace Zelmora
