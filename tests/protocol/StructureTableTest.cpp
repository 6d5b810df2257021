// Every structure type: registry, type name, field list, encoding round trips and copies.
#include "PacketTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <set>

namespace ProtocolTest {
namespace {

// Each TEST_P below runs once for every row of allTypeCases(), with ops() as the route to the
// concrete type.
class StructureTable : public ::testing::TestWithParam<TypeCase> {
protected:
	const TypeOps& ops() const { return *GetParam().ops; }
	const char* name() const { return GetParam().name.c_str(); }
};

TEST_P(StructureTable, RegistryCreatesDefaultOfThatType) {
	std::shared_ptr<ZLPacket> created = createPacketByTypeName(name());
	ASSERT_TRUE(created);
	EXPECT_STREQ(created->typeName(), name());
	// EXPECT_EQ on two const char* compares addresses where EXPECT_STREQ compares text, so
	// typeName() has to return the kTypeName pointer itself and not an equal copy.
	EXPECT_EQ(created->typeName(), ops().staticTypeName());
	EXPECT_TRUE(created->entries.empty());
	EXPECT_TRUE(ops().sameFields(*created, *ops().makeDefault()));
	EXPECT_EQ(ZLPacket::serializeAsString(created.get()), ZLPacket::serializeAsString(ops().makeDefault().get()));
}

TEST_P(StructureTable, TypeNameIsOneAddress) {
	std::shared_ptr<ZLPacket> first = ops().makeDefault();
	std::shared_ptr<ZLPacket> second = ops().makeFilled(3);
	const char* name1 = first->typeName();
	EXPECT_EQ(first->typeName(), name1);
	EXPECT_EQ(second->typeName(), name1);
	EXPECT_STREQ(name1, name());
}

TEST_P(StructureTable, FieldListCoversEveryMemberInOrder) { ops().checkFieldListCoversLayout(); }

TEST_P(StructureTable, EncodingIsOneObjectWithTypeThenDeclaredFields) {
	const std::string text = ZLPacket::serializeAsString(ops().makeDefault().get());
	// ordered_json keeps the order of the text, so begin() is the member written first; plain
	// nlohmann::json would sort by key. Malformed text gives a discarded value, which the
	// is_object() check reports.
	nlohmann::ordered_json json = nlohmann::ordered_json::parse(text, nullptr, false);
	ASSERT_TRUE(json.is_object()) << text;
	// One member more than there are fields, for "type".
	ASSERT_EQ(json.size(), ops().fieldCount() + 1) << text;
	EXPECT_EQ(json.begin().key(), "type");
	EXPECT_EQ(json.begin().value(), name());
}

TEST_P(StructureTable, DefaultRoundTripsToSameBytes) {
	const std::string text = ZLPacket::serializeAsString(ops().makeDefault().get());
	std::shared_ptr<ZLPacket> decoded = createPacketByTypeName(name());
	ASSERT_TRUE(decoded);
	ASSERT_TRUE(ZLPacket::parseFromString(text, decoded.get(), true)) << text;
	EXPECT_EQ(ZLPacket::serializeAsString(decoded.get()), text);
}

TEST_P(StructureTable, FilledRoundTripsWithEqualFields) {
	std::shared_ptr<ZLPacket> filled = ops().makeFilled(7);
	const std::string text = ZLPacket::serializeAsString(filled.get());
	ASSERT_FALSE(text.empty());
	// Without this a filler that left every default in place would pass the round trip too.
	EXPECT_NE(text, ZLPacket::serializeAsString(ops().makeDefault().get()));

	std::shared_ptr<ZLPacket> fromString = createPacketByTypeName(name());
	ASSERT_TRUE(ZLPacket::parseFromString(text, fromString.get(), true)) << text;
	EXPECT_TRUE(ops().sameFields(*filled, *fromString)) << text;
	EXPECT_EQ(ZLPacket::serializeAsString(fromString.get()), text);

	std::shared_ptr<ZLPacket> fromBytes = createPacketByTypeName(name());
	ASSERT_TRUE(ZLPacket::parseFromBytes(Public::Plinth::SharedBuffer(text), fromBytes.get(), false));
	EXPECT_TRUE(ops().sameFields(*filled, *fromBytes));
	// fillFields put one entry into filled, so an empty list here shows that entries were not
	// encoded; sameFields must hold in spite of that difference.
	EXPECT_TRUE(fromBytes->entries.empty()) << "entries are not on the wire";
}

TEST_P(StructureTable, EveryFieldReachesTheWire) {
	std::shared_ptr<ZLPacket> filled = ops().makeFilled(11);
	const std::string text = ZLPacket::serializeAsString(filled.get());
	for (size_t index = 0; index < ops().fieldCount(); ++index) {
		// Filled from the same seed, so the two packets differ in the changed field alone. A first
		// field of type int is -(11 * 31 + 1) = -342 in filled and becomes -341 here. The
		// non-fatal checks let the loop go on to the remaining fields.
		std::shared_ptr<ZLPacket> changed = ops().makeFilled(11);
		ops().changeField(*changed, index);
		EXPECT_FALSE(ops().sameFields(*filled, *changed)) << "field " << index;
		EXPECT_NE(ZLPacket::serializeAsString(changed.get()), text) << "field " << index;
	}
}

TEST_P(StructureTable, CopiesAndSelfAssignment) { ops().checkCopies(); }

// GoogleTest appends this to the test name and accepts only letters, digits and underscores,
// without duplicates, so row names have to keep to that.
std::string caseName(const ::testing::TestParamInfo<TypeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(AllTypes, StructureTable, ::testing::ValuesIn(allTypeCases()), caseName);

TEST(StructureRegistry, KnowsEveryTableTypeAndNoOtherNames) {
	std::set<std::string> names;
	for (const TypeCase& row : allTypeCases()) {
		EXPECT_TRUE(names.insert(row.name).second) << "duplicate row " << row.name;
	}
	// Lookup is by exact name: other case or a trailing space finds nothing.
	EXPECT_FALSE(createPacketByTypeName(""));
	EXPECT_FALSE(createPacketByTypeName("ZLProtoUnknown"));
	EXPECT_FALSE(createPacketByTypeName("zlprotorect"));
	EXPECT_FALSE(createPacketByTypeName("ZLProtoRect "));
}

TEST(StructureRegistry, NullAndUnknownSourcesEncodeToNothing) {
	// A refused packetToJson has to leave its output string alone.
	std::string json = "untouched";
	EXPECT_FALSE(packetToJson(nullptr, json));
	EXPECT_EQ(json, "untouched");
	EXPECT_EQ(ZLPacket::serializeAsString(nullptr), "");
	// The target is null here, and that has to be refused without a crash in both parse functions.
	EXPECT_FALSE(ZLPacket::parseFromString("{\"type\":\"ZLProtoRect\"}", nullptr, true));
	EXPECT_FALSE(ZLPacket::parseFromBytes(Public::Plinth::SharedBuffer(std::string("{\"type\":\"ZLProtoRect\"}")), nullptr, true));

	ZLProtoRect rect;
	rect.left = 4;
	ASSERT_TRUE(packetToJson(&rect, json));
	EXPECT_EQ(json, ZLPacket::serializeAsString(&rect));
}

}  // namespace
}  // namespace ProtocolTest
