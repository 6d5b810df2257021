// Builders of sources and views, and a container made the way the wall window makes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DexPlayWindowContainer/_PlayWindowContainer_OpenGL.h"

namespace playwindowtest {

using namespace Zelmora::Protocol;

// The camera fields are filled whatever the type is, so the same builder also serves live stream
// sources, which name a camera too.
inline ZLProtoLayoutNodeSource camera(int64_t id, int32_t number = 0, int32_t type = ZLProtoLayoutNodeSourceType_Live) {
	ZLProtoLayoutNodeSource s;
	s.type = type;
	s.camera.cameraId.id = id;
	s.camera.cameraId.number = number;
	return s;
}

// The container takes a pane's title from the first text, or from the second when the first is
// empty.
inline ZLProtoLayoutNodeSource publish(const std::string& text1, const std::string& text2 = "", const std::string& text3 = "") {
	ZLProtoLayoutNodeSource s;
	s.type = ZLProtoLayoutNodeSourceType_Publish;
	s.publish.text1 = text1;
	s.publish.text2 = text2;
	s.publish.text3 = text3;
	return s;
}

// For sources known by a string id, such as views, rather than by a camera or publish texts.
inline ZLProtoLayoutNodeSource named(int32_t type, const std::string& id) {
	ZLProtoLayoutNodeSource s;
	s.type = type;
	s.stringId.id = id;
	return s;
}

// Takes the four edges, not a width and height: rect(1, 0, 3, 1) is 2 units wide and 1 high.
inline ZLProtoLayoutRect rect(int left, int top, int right, int bottom) {
	ZLProtoLayoutRect r;
	r.coord1 = left;
	r.coord2 = top;
	r.coord3 = right;
	r.coord4 = bottom;
	return r;
}

// The rectangle may be left out where a test does not look at placement.
inline ZLProtoClientViewNode viewNode(const std::string& paneId, const ZLProtoLayoutNodeSource& source,
	const ZLProtoLayoutRect& r = ZLProtoLayoutRect()) {
	ZLProtoClientViewNode n;
	n.paneId = paneId;
	n.node.source = source;
	n.node.rect = r;
	return n;
}

// The dwell time travels in value1, in milliseconds. The two texts are fixed and do not depend on
// the number of sources.
inline ZLProtoTourPlanInfo tourPlan(const std::vector<ZLProtoLayoutNodeSource>& sources, int dwellMs, int32_t state = 0) {
	ZLProtoTourPlanInfo plan;
	plan.text1 = "plan-1";
	plan.text2 = "Lobby tour";
	plan.state = state;
	plan.value1 = dwellMs;
	plan.sources = sources;
	plan.texts = {"first", "second"};
	return plan;
}

// The wall window's container: no parent, screen type 5, 0x200B8D, a frameless tool window.
inline std::unique_ptr<_PlayWindowContainer_OpenGL> makeContainer(int width = 800, int height = 600) {
	// There is no Qt parent, so the unique_ptr is the sole owner. The container comes back hidden;
	// a test that needs painting calls show() itself.
	std::unique_ptr<_PlayWindowContainer_OpenGL> c(new _PlayWindowContainer_OpenGL(nullptr, PlayWindowScreenType_Wall, 0x200B8D));
	c->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
	c->resize(width, height);
	return c;
}

// Ids come in the order of getAllPlayWindow(), so tests can compare them with the order of the
// nodes.
inline std::vector<std::string> paneIds(const IPlayWindowContainer& c) {
	std::vector<std::string> ids;
	for (PlayWindowPane* pane : c.getAllPlayWindow()) ids.push_back(pane->windowPaneId());
	return ids;
}

}  // namespace playwindowtest
