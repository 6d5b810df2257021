// A matrix layout becomes the container state that shows it.
#include "PacketTestSupport.h"

#include <gtest/gtest.h>

namespace ProtocolTest {
namespace {

// Builds a matrix layout by hand, converts it and checks where each part lands in the container
// state. The helper places a cell on a grid of 50 by 50 squares, so cell(1, 0, 101) spans 50 to
// 100 one way and 0 to 50 the other. A second test covers the empty layout.
ZLProtoLayoutNode cell(int column, int row, int cameraId) {
	ZLProtoLayoutNode node;
	node.source.type = ZLProtoLayoutNodeSourceType_Live;
	node.source.camera.cameraId.id = cameraId;
	node.source.camera.cameraId.number = cameraId % 10;
	node.rect.coord1 = column * 50;
	node.rect.coord2 = row * 50;
	node.rect.coord3 = column * 50 + 50;
	node.rect.coord4 = row * 50 + 50;
	// Only camera 102 gets the flag, so the four cells are not alike in audio.
	node.audio.flag = cameraId == 102;
	return node;
}

TEST(MartrixToClientView, TwoByTwoBecomesFourNodesInOrder) {
	ZLProtoMuralonMartrixLayout layout;
	layout.screenId = "screen-1";
	// The numbers set below all differ, which exposes a value copied to the wrong member.
	layout.detail.container.value1 = 4;
	layout.detail.container.value5 = 9;
	layout.detail.view.text = "view";
	layout.detail.view.value1 = 2;
	layout.detail.view.value2 = 3;
	layout.detail.tour.text1 = "tour";
	layout.detail.tour.value1 = 5;
	layout.detail.tour.value3 = 6;
	layout.nodes = {cell(0, 0, 100), cell(1, 0, 101), cell(0, 1, 102), cell(1, 1, 103)};
	layout.nodes[3].source.type = ZLProtoLayoutNodeSourceType_Publish;
	layout.nodes[3].source.publish.text1 = "pub";

	const ZLProtoClientViewInfo view = muralonMartrixToClientView(layout);

	// The loop below indexes up to 3, so a wrong count must stop the test.
	ASSERT_EQ(view.detail.nodes.size(), 4u);
	for (size_t i = 0; i < 4; ++i) {
		const ZLProtoClientViewNode& node = view.detail.nodes[i];
		EXPECT_TRUE(zlFieldsEqual(node.node, layout.nodes[i])) << "cell " << i;
		EXPECT_TRUE(zlFieldsEqual(node.node.rect, layout.nodes[i].rect)) << "cell " << i;
		EXPECT_TRUE(zlFieldsEqual(node.node.source, layout.nodes[i].source)) << "cell " << i;
		EXPECT_TRUE(node.paneId.empty());
	}
	EXPECT_EQ(view.detail.nodes[1].node.rect.coord1, 50);
	EXPECT_EQ(view.detail.nodes[2].node.rect.coord2, 50);
	EXPECT_EQ(view.detail.nodes[3].node.source.publish.text1, "pub");

	EXPECT_TRUE(zlFieldsEqual(view.container, layout.detail.container));
	EXPECT_EQ(view.detail.text, "view");
	EXPECT_EQ(view.detail.value1, 2);
	EXPECT_EQ(view.detail.value2, 3);
	// The tour part is split: text1 and value3 land in the plan, while value1 stays beside it.
	EXPECT_EQ(view.tour.plan.text1, "tour");
	EXPECT_EQ(view.tour.value1, 5);
	EXPECT_EQ(view.tour.plan.value3, 6);
	EXPECT_EQ(view.tour.plan.state, ZLProtoTourState_None);
	EXPECT_TRUE(view.paging.sources.empty());

	// The result travels like any container state.
	ZLProtoMuralonWindowInfos infos;
	infos.viewInfo = view;
	ZLProtoMuralonWindowInfos decoded;
	ASSERT_TRUE(ZLPacket::parseFromString(ZLPacket::serializeAsString(&infos), &decoded, true));
	EXPECT_TRUE(zlFieldsEqual(decoded, infos));
}

TEST(MartrixToClientView, EmptyLayoutShowsNoPanes) {
	ZLProtoMuralonMartrixLayout layout;
	const ZLProtoClientViewInfo view = muralonMartrixToClientView(layout);
	EXPECT_TRUE(view.detail.nodes.empty());
	// With nothing to convert, the result must equal a default state, so the conversion may not
	// add values of its own.
	EXPECT_TRUE(zlFieldsEqual(view, ZLProtoClientViewInfo()));
}

}  // namespace
}  // namespace ProtocolTest
