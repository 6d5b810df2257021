#include "ZLProtocol/ZLProtocol.h"

namespace Zelmora {
namespace Protocol {

ZLProtoClientViewInfo muralonMartrixToClientView(const ZLProtoMuralonMartrixLayout& layout) {
	ZLProtoClientViewInfo view;
	view.container = layout.detail.container;

	view.detail.text = layout.detail.view.text;
	view.detail.value1 = layout.detail.view.value1;
	view.detail.value2 = layout.detail.view.value2;
	view.detail.nodes.reserve(layout.nodes.size());
	for (const ZLProtoLayoutNode& cell : layout.nodes) {
		ZLProtoClientViewNode node;
		node.node = cell;
		view.detail.nodes.push_back(node);
	}

	// The tour record is carried over, but a converted layout never starts a tour by itself.
	view.tour.plan.text1 = layout.detail.tour.text1;
	view.tour.plan.text2 = layout.detail.tour.text2;
	view.tour.plan.value3 = layout.detail.tour.value3;
	view.tour.plan.state = ZLProtoTourState_None;
	view.tour.value1 = layout.detail.tour.value1;
	view.tour.value2 = layout.detail.tour.value2;
	return view;
}

}  // namespace Protocol
}  // namespace Zelmora
