// Bounded decoding: too deep a nesting, too many list elements, or lists that would take far
// more memory than the message itself fail the decode and leave the target as it was.
#include "PacketTestSupport.h"

#include "Protocol/ZLServerInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace ProtocolTest {
namespace {

// A server list whose node has children nested levels deep (each level one array and one object).
std::string nestedServers(size_t levels, const std::string& innermost = "{}") {
	std::string text = "{\"type\":\"ZLServerInfo\",\"node\":";
	for (size_t i = 0; i < levels; ++i) text += "{\"children\":[";
	text += innermost;
	for (size_t i = 0; i < levels; ++i) text += "]}";
	return text + "}";
}

// An unknown member of nested arrays: the whole message is depth + 1 levels deep.
std::string nestedUnknownMember(size_t depth) {
	return "{\"type\":\"ZLProtoRect\",\"left\":1,\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

std::string repeated(const std::string& element, size_t count) {
	std::string text;
	text.reserve((element.size() + 1) * count);
	for (size_t i = 0; i < count; ++i) {
		if (i > 0) text += ',';
		text += element;
	}
	return text;
}

// Tags of the node and addresses of the server: two lists of one message.
std::string serverWithStrings(size_t tags, size_t addresses) {
	return "{\"type\":\"ZLServerInfo\",\"node\":{\"tags\":[" + repeated("\"\"", tags) + "]},\"addresses\":[" +
		   repeated("\"\"", addresses) + "]}";
}

std::string viewWithEmptyNodes(size_t count) {
	return "{\"type\":\"ZLProtoClientViewInfo\",\"detail\":{\"nodes\":[" + repeated("{}", count) + "]}}";
}

std::string viewWithFilledNodes(size_t count) {
	ZLProtoClientViewInfo view;
	ZLProtoClientViewNode node;
	fillFields(node, 3);
	view.detail.nodes.assign(count, node);
	return ZLPacket::serializeAsString(&view);
}

struct LimitCase {
	std::string name;
	std::string typeName;
	std::function<std::string()> input;
	bool accepted;
};

void PrintTo(const LimitCase& row, std::ostream* out) { *out << row.name; }

class DecoderLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DecoderLimits, DecodesOrFailsWithoutHarm) {
	const LimitCase& c = GetParam();
	const std::string input = c.input();
	std::shared_ptr<ZLPacket> target = typeOps(c.typeName).makeFilled(4);
	const std::string before = ZLPacket::serializeAsString(target.get());

	EXPECT_EQ(ZLPacket::parseFromString(input, target.get(), true), c.accepted) << input.substr(0, 200);
	if (!c.accepted) {
		EXPECT_EQ(ZLPacket::serializeAsString(target.get()), before);
	}
}

const LimitCase kLimitCases[] = {
	// 40 000 levels are about 600 KB, well under the broker's payload limit.
	{"ServerChildren40000Deep", "ZLServerInfo", [] { return nestedServers(40000); }, false},
	{"ServerChildren1000Deep", "ZLServerInfo", [] { return nestedServers(1000); }, false},
	// The message object, the node, then two levels per child: 2 + 2 * 31 = 64.
	{"ServerChildrenAt64Levels", "ZLServerInfo", [] { return nestedServers(31); }, true},
	{"ServerChildrenAt65Levels", "ZLServerInfo", [] { return nestedServers(31, "{\"tags\":[]}"); }, false},
	{"UnknownMemberAt64Levels", "ZLProtoRect", [] { return nestedUnknownMember(63); }, true},
	{"UnknownMemberAt65Levels", "ZLProtoRect", [] { return nestedUnknownMember(64); }, false},
	{"UnknownMember40000Deep", "ZLProtoRect", [] { return nestedUnknownMember(40000); }, false},
	// A million list elements per message, counted over all of its lists.
	{"MillionElementsInTwoLists", "ZLServerInfo", [] { return serverWithStrings(500000, 500000); }, true},
	{"MillionAndOneElementsInTwoLists", "ZLServerInfo", [] { return serverWithStrings(500001, 500000); }, false},
	// Empty objects of a 680-byte structure: 3 bytes of text would become 680 bytes each.
	{"EmptyNodesExpandingTheMessage", "ZLProtoClientViewInfo", [] { return viewWithEmptyNodes(200000); }, false},
	{"FewEmptyNodes", "ZLProtoClientViewInfo", [] { return viewWithEmptyNodes(1000); }, true},
	{"ManyFilledNodes", "ZLProtoClientViewInfo", [] { return viewWithFilledNodes(20000); }, true},
};

std::string limitName(const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Limits, DecoderLimits, ::testing::ValuesIn(kLimitCases), limitName);

TEST(DecoderLimits, LargeStringsAreLimitedOnlyByTheMessage) {
	ZLProtoPlayerPlayCaptureMemory capture;
	capture.data.assign(12u << 20, 'a');
	capture.data[5] = '\xff';
	const std::string text = ZLPacket::serializeAsString(&capture);
	ZLProtoPlayerPlayCaptureMemory decoded;
	ASSERT_TRUE(ZLPacket::parseFromString(text, &decoded, true));
	EXPECT_EQ(decoded.data, capture.data);

	ZLProtoString plain;
	plain.value.assign(12u << 20, 'b');
	ZLProtoString decodedPlain;
	ASSERT_TRUE(ZLPacket::parseFromString(ZLPacket::serializeAsString(&plain), &decodedPlain, true));
	EXPECT_EQ(decodedPlain.value, plain.value);
}

// Large messages share parser buffers; decodes of them on several threads at once must still
// each see their own text.
TEST(DecoderLimits, LargeMessagesDecodeOnManyThreadsAtOnce) {
	std::vector<std::string> texts;
	for (int i = 0; i < 6; ++i) {
		ZLProtoPlayerPlayCaptureMemory capture;
		capture.data.assign(size_t(1 + i) << 19, char('a' + i));
		capture.data[0] = '\xff';
		texts.push_back(ZLPacket::serializeAsString(&capture));
	}
	std::vector<int> wrong(texts.size(), 0);
	std::vector<std::thread> threads;
	for (size_t t = 0; t < texts.size(); ++t) {
		threads.emplace_back([&, t] {
			for (int round = 0; round < 10; ++round) {
				ZLProtoPlayerPlayCaptureMemory decoded;
				bool ok = ZLPacket::parseFromString(texts[t], &decoded, true);
				if (!ok || decoded.data.size() != (size_t(1 + t) << 19) || decoded.data[1] != char('a' + t)) ++wrong[t];
			}
		});
	}
	for (std::thread& thread : threads) thread.join();
	for (size_t t = 0; t < texts.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace ProtocolTest
