// Encoding and decoding of a container state with 64 panes (time per operation).
#include "ZLProtocol/ZLProtocol.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Zelmora::Protocol;

ZLProtoClientViewInfo viewWith64Panes() {
	ZLProtoClientViewInfo view;
	view.flag1 = true;
	view.container.value1 = 8;
	view.detail.text = "wall view";
	for (int i = 0; i < 64; ++i) {
		ZLProtoClientViewNode pane;
		pane.paneId = "pane-" + std::to_string(i);
		pane.value = i;
		pane.node.source.type = ZLProtoLayoutNodeSourceType_Live;
		pane.node.source.camera.cameraId.id = 1000000 + i;
		pane.node.source.camera.cameraId.number = i % 4;
		pane.node.source.publish.text1 = "rtsp://10.0.0." + std::to_string(i) + "/stream";
		pane.node.rect.coord1 = (i % 8) * 240;
		pane.node.rect.coord2 = (i / 8) * 135;
		pane.node.rect.coord3 = pane.node.rect.coord1 + 240;
		pane.node.rect.coord4 = pane.node.rect.coord2 + 135;
		pane.node.display.flag = true;
		pane.node.fisheye.text = "none";
		view.detail.nodes.push_back(pane);
	}
	return view;
}

void BM_EncodeClientView64(benchmark::State& state) {
	const ZLProtoClientViewInfo view = viewWith64Panes();
	size_t bytes = 0;
	for (auto _ : state) {
		std::string text = ZLPacket::serializeAsString(&view);
		bytes = text.size();
		benchmark::DoNotOptimize(text);
	}
	state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeClientView64);

void BM_DecodeClientView64(benchmark::State& state) {
	const ZLProtoClientViewInfo view = viewWith64Panes();
	const std::string text = ZLPacket::serializeAsString(&view);
	for (auto _ : state) {
		ZLProtoClientViewInfo decoded;
		bool ok = ZLPacket::parseFromString(text, &decoded, true);
		if (!ok || decoded.detail.nodes.size() != 64) state.SkipWithError("decode failed");
		benchmark::DoNotOptimize(decoded);
	}
	state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_DecodeClientView64);

}  // namespace

BENCHMARK_MAIN();
