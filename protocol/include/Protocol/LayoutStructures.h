// Container state: what a play-window container shows (sources, layouts, views, tours).
// The container produces and consumes it; the wall client stores and sends it whole.
#pragma once

#include "Protocol/ZLFields.h"
#include "Protocol/ZLPacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zelmora {
namespace Protocol {

// ZLProtoLayoutNodeSource::type.
enum ZLProtoLayoutNodeSourceType : int32_t {
	ZLProtoLayoutNodeSourceType_Live = 1,
	ZLProtoLayoutNodeSourceType_Publish = 2,
	ZLProtoLayoutNodeSourceType_View = 3,
	ZLProtoLayoutNodeSourceType_TourPlan = 4,
	// Also a live pane built from the whole source.
	ZLProtoLayoutNodeSourceType_LiveStream = 5,
};

// A tour's state as the container reports it; ZLProtoTourPlanInfo::state uses the same values.
enum ZLProtoTourState : int32_t {
	ZLProtoTourState_None = 0,
	ZLProtoTourState_Running = 1,
};

struct ZLProtoCameraId final : public ZLPacket {
	ZL_PACKET(ZLProtoCameraId)
	int64_t id = 0;
	int32_t number = 0;
};
ZL_FIELDS(ZLProtoCameraId, id, number)

struct ZLProtoLayoutNodeSource_Camera final : public ZLPacket {
	ZL_PACKET(ZLProtoLayoutNodeSource_Camera)
	ZLProtoCameraId cameraId;
};
ZL_FIELDS(ZLProtoLayoutNodeSource_Camera, cameraId)

struct ZLProtoLayoutNodeSource_Publish final : public ZLPacket {
	ZL_PACKET(ZLProtoLayoutNodeSource_Publish)
	std::string text1;
	std::string text2;
	std::string text3;
};
ZL_FIELDS(ZLProtoLayoutNodeSource_Publish, text1, text2, text3)

struct ZLProtoLayoutNodeSource_StringId final : public ZLPacket {
	ZL_PACKET(ZLProtoLayoutNodeSource_StringId)
	std::string id;
};
ZL_FIELDS(ZLProtoLayoutNodeSource_StringId, id)

// What one pane shows; type is a ZLProtoLayoutNodeSourceType value or any other number.
struct ZLProtoLayoutNodeSource final : public ZLPacket {
	ZL_PACKET(ZLProtoLayoutNodeSource)
	int32_t type = 0;
	ZLProtoLayoutNodeSource_Camera camera;
	ZLProtoLayoutNodeSource_Publish publish;
	ZLProtoLayoutNodeSource_StringId stringId;
};
ZL_FIELDS(ZLProtoLayoutNodeSource, type, camera, publish, stringId)

struct ZLProtoLayoutRect final : public ZLPacket {
	ZL_PACKET(ZLProtoLayoutRect)
	int32_t coord1 = 0;
	int32_t coord2 = 0;
	int32_t coord3 = 0;
	int32_t coord4 = 0;
};
ZL_FIELDS(ZLProtoLayoutRect, coord1, coord2, coord3, coord4)

struct ZLProtoStreamShowPoint final : public ZLPacket {
	ZL_PACKET(ZLProtoStreamShowPoint)
	int32_t x = 0;
	int32_t y = 0;
};
ZL_FIELDS(ZLProtoStreamShowPoint, x, y)

struct ZLProtoStreamDisplayInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoStreamDisplayInfo)
	bool flag = false;
	int32_t value = 0;
	ZLProtoStreamShowPoint showPoint;
};
ZL_FIELDS(ZLProtoStreamDisplayInfo, flag, value, showPoint)

struct ZLProtoViewFisheye final : public ZLPacket {
	ZL_PACKET(ZLProtoViewFisheye)
	bool flag = false;
	int32_t value1 = 0;
	int32_t value2 = 0;
	std::string text;
};
ZL_FIELDS(ZLProtoViewFisheye, flag, value1, value2, text)

struct ZLProtoViewAudio final : public ZLPacket {
	ZL_PACKET(ZLProtoViewAudio)
	bool flag = false;
	int32_t value1 = 0;
	int32_t value2 = 0;
};
ZL_FIELDS(ZLProtoViewAudio, flag, value1, value2)

// One pane of a layout.
struct ZLProtoLayoutNode final : public ZLPacket {
	ZL_PACKET(ZLProtoLayoutNode)
	ZLProtoLayoutNodeSource source;
	ZLProtoLayoutRect rect;
	ZLProtoStreamDisplayInfo display;
	ZLProtoViewFisheye fisheye;
	ZLProtoViewAudio audio;
};
ZL_FIELDS(ZLProtoLayoutNode, source, rect, display, fisheye, audio)

// One pane of a saved view; paneId is the play-window pane's id.
struct ZLProtoClientViewNode final : public ZLPacket {
	ZL_PACKET(ZLProtoClientViewNode)
	ZLProtoLayoutNode node;
	int32_t value = 0;
	std::string paneId;
	bool flag = false;
};
ZL_FIELDS(ZLProtoClientViewNode, node, value, paneId, flag)

struct ZLProtoClientContailerInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoClientContailerInfo)
	int32_t value1 = 0;
	int32_t value2 = 0;
	int32_t value3 = 0;
	int32_t value4 = 0;
	int32_t value5 = 0;
};
ZL_FIELDS(ZLProtoClientContailerInfo, value1, value2, value3, value4, value5)

struct ZLProtoClientViewDetail final : public ZLPacket {
	ZL_PACKET(ZLProtoClientViewDetail)
	int32_t value1 = 0;
	int32_t value2 = 0;
	std::string text;
	std::vector<ZLProtoClientViewNode> nodes;
};
ZL_FIELDS(ZLProtoClientViewDetail, value1, value2, text, nodes)

// A tour plan; state other than ZLProtoTourState_None means the view runs a tour.
struct ZLProtoTourPlanInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoTourPlanInfo)
	std::string text1;
	std::string text2;
	int32_t state = 0;
	int32_t value1 = 0;
	int32_t value2 = 0;
	std::vector<ZLProtoLayoutNodeSource> sources;
	std::vector<std::string> texts;
	std::string text3;
	std::string text4;
	int32_t value3 = 0;
};
ZL_FIELDS(ZLProtoTourPlanInfo, text1, text2, state, value1, value2, sources, texts, text3, text4, value3)

struct ZLProtoClientTourInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoClientTourInfo)
	ZLProtoTourPlanInfo plan;
	int32_t value1 = 0;
	int32_t value2 = 0;
};
ZL_FIELDS(ZLProtoClientTourInfo, plan, value1, value2)

struct ZLProtoClientPagingInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoClientPagingInfo)
	bool flag = false;
	int32_t value1 = 0;
	int32_t value2 = 0;
	std::vector<ZLProtoLayoutNodeSource> sources;
};
ZL_FIELDS(ZLProtoClientPagingInfo, flag, value1, value2, sources)

// The whole state of a play-window container.
struct ZLProtoClientViewInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoClientViewInfo)
	bool flag1 = false;
	bool flag2 = false;
	ZLProtoLayoutNodeSource source;
	ZLProtoClientContailerInfo container;
	ZLProtoClientViewDetail detail;
	ZLProtoClientTourInfo tour;
	ZLProtoClientPagingInfo paging;

	ZLProtoClientViewInfo() = default;
	ZLProtoClientViewInfo(const ZLProtoClientViewInfo&) = default;
	ZLProtoClientViewInfo(ZLProtoClientViewInfo&&) = default;
	ZLProtoClientViewInfo& operator=(const ZLProtoClientViewInfo&) = default;
	// Takes other's lists and strings and leaves its lists empty; copies numbers and flags.
	ZLProtoClientViewInfo& operator=(ZLProtoClientViewInfo&& other);
	~ZLProtoClientViewInfo() = default;
};
ZL_FIELDS(ZLProtoClientViewInfo, flag1, flag2, source, container, detail, tour, paging)

inline ZLProtoClientViewInfo& ZLProtoClientViewInfo::operator=(ZLProtoClientViewInfo&& other) {
	if (this != &other) ::Zelmora::Protocol::detail::takeFields(*this, other);
	return *this;
}

struct ZLProtoLayoutInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoLayoutInfo)
	int32_t value1 = 0;
	int32_t value2 = 0;
	std::vector<ZLProtoLayoutNode> nodes;
};
ZL_FIELDS(ZLProtoLayoutInfo, value1, value2, nodes)

// A saved view as the server keeps it.
struct ZLProtoViewInfo final : public ZLPacket {
	ZL_PACKET(ZLProtoViewInfo)
	std::string text1;
	std::string text2;
	ZLProtoLayoutInfo layout;
	std::string text3;
	int32_t value1 = 0;
	std::string text4;
	int32_t value2 = 0;
};
ZL_FIELDS(ZLProtoViewInfo, text1, text2, layout, text3, value1, text4, value2)

}  // namespace Protocol
}  // namespace Zelmora
