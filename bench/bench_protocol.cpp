// Encoding and decoding of a container state with 64 panes and of a 10 MB capture reply (time
// per operation), with the nlohmann-json codec the fast one replaced, and the bare parse of the
// same texts by simdjson and by nlohmann-json as references.
#include "ReferenceCodec.h"
#include "ZLProtocol/ZLProtocol.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace {

using namespace Zelmora::Protocol;

// Two fixed packets, a view of many small fields and a reply that is one large binary string, are
// built once and shared by all benchmarks. Templates time encoding and decoding for either packet,
// with a flag that picks the codec. The bare parsers run over the text the fast encoder produced,
// so their times show how much of a decode is plain JSON parsing. Packets and input texts are
// prepared before the timed loops.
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
		// Eight columns and eight rows of 240 by 135 fill 1920 by 1080. Pane 9 is in column 1, row
		// 1, and spans 240, 135 to 480, 270.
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

// An image as a capture reply carries it: a PNG signature and 10 MB that are not UTF-8.
ZLProtoPlayerPlayCaptureMemory captureReply() {
	ZLProtoPlayerPlayCaptureMemory reply;
	reply.data.assign("\x89PNG\r\n\x1a\n", 8);
	// The size is 10485760 bytes including the signature; resize keeps those first 8 bytes, and
	// the loop fills the rest from index 8.
	reply.data.resize(10u << 20);
	uint32_t state = 12345;
	for (size_t i = 8; i < reply.data.size(); ++i) {
		// A linear congruential generator with a fixed seed, so every run encodes the same bytes.
		// The unsigned arithmetic wraps modulo 2^32 by design, and the top byte is taken because
		// the low bits repeat after short periods.
		state = state * 1103515245u + 12345u;
		reply.data[i] = char(state >> 24);
	}
	return reply;
}

// Built on the first call and kept until the program ends, so the reference stays valid across
// benchmarks.
const ZLProtoClientViewInfo& view64() {
	static const ZLProtoClientViewInfo view = viewWith64Panes();
	return view;
}

const ZLProtoPlayerPlayCaptureMemory& capture() {
	static const ZLProtoPlayerPlayCaptureMemory reply = captureReply();
	return reply;
}

template <class T>
void encodeWith(benchmark::State& state, const T& packet, bool reference) {
	size_t bytes = 0;
	for (auto _ : state) {
		// The string is created and freed within the iteration, so its allocation is part of the
		// time for both codecs.
		std::string text =
			reference ? ProtocolTest::reference::encodePacket(packet) : ZLPacket::serializeAsString(&packet);
		bytes = text.size();
		benchmark::DoNotOptimize(text);
	}
	state.counters["bytes"] = double(bytes);
	// The total is iterations times the last size, which holds because the same packet gives the
	// same length each time.
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

template <class T>
void decodeWith(benchmark::State& state, const T& packet, bool reference) {
	// Both decoders read the text of the fast encoder, so they are compared on identical input.
	const std::string text = ZLPacket::serializeAsString(&packet);
	for (auto _ : state) {
		// A fresh packet each time: decoding never meets leftovers of the previous round, and
		// construction and destruction are timed too.
		T decoded;
		bool ok = reference ? ProtocolTest::reference::decodePacket(text, decoded)
							: ZLPacket::parseFromString(text, &decoded, true);
		// Marks the whole run as failed; the rest of this iteration's body still executes.
		if (!ok) state.SkipWithError("decode failed");
		benchmark::DoNotOptimize(decoded);
	}
	state.counters["bytes"] = double(text.size());
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void parseSimdjson(benchmark::State& state, const std::string& text) {
	// Kept outside the loop so that its buffers are reused; only the first parse pays for growing
	// them.
	simdjson::dom::parser parser;
	for (auto _ : state) {
		simdjson::dom::element root;
		// The true lets simdjson copy the text into a buffer with the padding it needs past the
		// end, which a std::string does not promise. Such a copy counts in the time.
		if (parser.parse(text.data(), text.size(), true).get(root)) state.SkipWithError("parse failed");
		benchmark::DoNotOptimize(root);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void parseNlohmann(benchmark::State& state, const std::string& text) {
	for (auto _ : state) {
		// No callback and no exceptions: bad text comes back as a discarded value, which the next
		// line tests.
		nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
		if (json.is_discarded()) state.SkipWithError("parse failed");
		benchmark::DoNotOptimize(json);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Encoded once, on first use, from the shared packet; the caller fetches it before its timed loop
// starts.
const std::string& view64Text() {
	static const std::string text = ZLPacket::serializeAsString(&view64());
	return text;
}

const std::string& captureText() {
	static const std::string text = ZLPacket::serializeAsString(&capture());
	return text;
}

void BM_EncodeClientView64(benchmark::State& state) { encodeWith(state, view64(), false); }
void BM_DecodeClientView64(benchmark::State& state) { decodeWith(state, view64(), false); }
void BM_EncodeCapture10MB(benchmark::State& state) { encodeWith(state, capture(), false); }
void BM_DecodeCapture10MB(benchmark::State& state) { decodeWith(state, capture(), false); }
void BM_ReferenceEncodeClientView64(benchmark::State& state) { encodeWith(state, view64(), true); }
void BM_ReferenceDecodeClientView64(benchmark::State& state) { decodeWith(state, view64(), true); }
void BM_ReferenceEncodeCapture10MB(benchmark::State& state) { encodeWith(state, capture(), true); }
void BM_ReferenceDecodeCapture10MB(benchmark::State& state) { decodeWith(state, capture(), true); }
void BM_SimdjsonParseClientView64(benchmark::State& state) { parseSimdjson(state, view64Text()); }
void BM_NlohmannParseClientView64(benchmark::State& state) { parseNlohmann(state, view64Text()); }
void BM_SimdjsonParseCapture10MB(benchmark::State& state) { parseSimdjson(state, captureText()); }
void BM_NlohmannParseCapture10MB(benchmark::State& state) { parseNlohmann(state, captureText()); }

BENCHMARK(BM_EncodeClientView64);
BENCHMARK(BM_DecodeClientView64);
BENCHMARK(BM_EncodeCapture10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCapture10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceEncodeClientView64);
BENCHMARK(BM_ReferenceDecodeClientView64);
BENCHMARK(BM_ReferenceEncodeCapture10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceDecodeCapture10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonParseClientView64);
BENCHMARK(BM_NlohmannParseClientView64);
BENCHMARK(BM_SimdjsonParseCapture10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseCapture10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
