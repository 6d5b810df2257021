// Declared equality and inequality (entries never compared) and the container state's move.
#include "PacketTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace ProtocolTest {
namespace {

// Compile-time probes find out which comparison operators a structure declares, and the
// static_asserts pin the result. The parameterized tests then compare equal, filled and singly
// altered objects through those operators, one run per structure. Single tests go on with lists,
// nested members and embedded zeros, and the last two check that move assignment of the client
// view state empties the source's lists and strings yet survives a self-move.
template <class T, class = void>
struct HasEqual : std::false_type {};
// Chosen only when the comparison compiles for const operands; otherwise the substitution fails
// quietly and the primary template answers false.
template <class T>
struct HasEqual<T, std::void_t<decltype(std::declval<const T&>() == std::declval<const T&>())>> : std::true_type {};
template <class T, class = void>
struct HasNotEqual : std::false_type {};
// Probed apart from equality because a structure may declare != alone, as ZLProtoMuralonHost does.
template <class T>
struct HasNotEqual<T, std::void_t<decltype(std::declval<const T&>() != std::declval<const T&>())>> : std::true_type {};

static_assert(HasEqual<ZLProtoMuralonMonitor>::value && HasNotEqual<ZLProtoMuralonMonitor>::value, "");
static_assert(HasEqual<ZLProtoServerMachineInfo>::value && HasNotEqual<ZLProtoServerMachineInfo>::value, "");
static_assert(HasEqual<ZLProtoMuralonBasicInfo>::value && HasNotEqual<ZLProtoMuralonBasicInfo>::value, "");
static_assert(HasEqual<ZLProtoThirdPartyServiceInfo>::value && HasNotEqual<ZLProtoThirdPartyServiceInfo>::value, "");
static_assert(!HasEqual<ZLProtoMuralonHost>::value && HasNotEqual<ZLProtoMuralonHost>::value, "");
static_assert(!HasEqual<ZLProtoRect>::value && !HasNotEqual<ZLProtoRect>::value, "");
static_assert(!HasEqual<ZLProtoClientViewInfo>::value && !HasNotEqual<ZLProtoClientViewInfo>::value, "");

// "differs" through the structure's own declared operator.
struct EqualityCase {
	// Doubles as the key for typeOps and createPacketByTypeName, so it must be the exact structure
	// name.
	std::string name;
	std::function<bool(const ZLPacket&, const ZLPacket&)> differs;
};

void PrintTo(const EqualityCase& row, std::ostream* out) { *out << row.name; }

template <class T>
EqualityCase equalityCase(const char* name) {
	return EqualityCase{name, [](const ZLPacket& a, const ZLPacket& b) {
							 const T& x = static_cast<const T&>(a);
							 const T& y = static_cast<const T&>(b);
							 // The branch not taken is discarded for each T, so a structure
							 // without == still compiles. EXPECT_EQ works in this value-returning
							 // lambda, whereas a fatal ASSERT macro would not, as it returns void.
							 if constexpr (HasEqual<T>::value) {
								 EXPECT_EQ(x == y, !(x != y));
								 return !(x == y);
							 } else {
								 return x != y;
							 }
						 }};
}

class DeclaredEquality : public ::testing::TestWithParam<EqualityCase> {
protected:
	const TypeOps& ops() const { return typeOps(GetParam().name); }
	bool differs(const ZLPacket& a, const ZLPacket& b) const { return GetParam().differs(a, b); }
};

TEST_P(DeclaredEquality, DefaultAndFilledEqualTheirCopies) {
	std::shared_ptr<ZLPacket> a = ops().makeDefault();
	std::shared_ptr<ZLPacket> b = ops().makeDefault();
	EXPECT_FALSE(differs(*a, *b));
	std::shared_ptr<ZLPacket> filled = ops().makeFilled(4);
	std::shared_ptr<ZLPacket> same = ops().makeFilled(4);
	EXPECT_FALSE(differs(*filled, *same));
	// Guards against an operator that reports everything as equal.
	EXPECT_TRUE(differs(*filled, *a));
}

TEST_P(DeclaredEquality, EntriesAreNeverCompared) {
	std::shared_ptr<ZLPacket> a = ops().makeFilled(4);
	std::shared_ptr<ZLPacket> b = ops().makeFilled(4);
	b->entries.clear();
	b->entries.push_back(ZLPacketEntry{9, 9, "other", 9});
	EXPECT_FALSE(differs(*a, *b));
	// The filled one carries entries at every level, a decoded copy at none.
	std::shared_ptr<ZLPacket> c = createPacketByTypeName(GetParam().name);
	ASSERT_TRUE(ZLPacket::parseFromString(ZLPacket::serializeAsString(a.get()), c.get(), true));
	EXPECT_FALSE(differs(*a, *c));
}

TEST_P(DeclaredEquality, EachFieldTakesPart) {
	std::shared_ptr<ZLPacket> a = ops().makeFilled(4);
	for (size_t index = 0; index < ops().fieldCount(); ++index) {
		// A fresh object per pass keeps exactly one field altered; if changes piled up, an earlier
		// one would hide a later field that the operator forgets.
		std::shared_ptr<ZLPacket> b = ops().makeFilled(4);
		ops().changeField(*b, index);
		EXPECT_TRUE(differs(*a, *b)) << "field " << index;
	}
}

std::string equalityName(const ::testing::TestParamInfo<EqualityCase>& info) { return info.param.name; }

// Template argument and string must agree: the string creates the objects, the argument decides
// what they are cast to.
INSTANTIATE_TEST_SUITE_P(Declared, DeclaredEquality,
						 ::testing::Values(equalityCase<ZLProtoMuralonMonitor>("ZLProtoMuralonMonitor"),
										   equalityCase<ZLProtoServerMachineInfo>("ZLProtoServerMachineInfo"),
										   equalityCase<ZLProtoMuralonBasicInfo>("ZLProtoMuralonBasicInfo"),
										   equalityCase<ZLProtoMuralonHost>("ZLProtoMuralonHost"),
										   equalityCase<ZLProtoThirdPartyServiceInfo>("ZLProtoThirdPartyServiceInfo")),
						 equalityName);

// Monitors from this helper share id and bottom and differ in index, name and right edge:
// monitor(2) has DISPLAY2 and 2 * 1920 = 3840.
ZLProtoMuralonMonitor monitor(int index) {
	ZLProtoMuralonMonitor m;
	m.id = "d41d8cd98f00b204e9800998ecf8427e";
	m.index = index;
	m.name = "DISPLAY" + std::to_string(index);
	m.rect.right = 1920 * index;
	m.rect.bottom = 1080;
	return m;
}

TEST(HostInequality, MonitorListsOfDifferentLengthDiffer) {
	ZLProtoMuralonHost one, two;
	one.monitors = {monitor(1)};
	// The first element matches, so only the length can tell. Both directions are tested because a
	// loop over the left list alone would miss a surplus on the right.
	two.monitors = {monitor(1), monitor(1)};
	EXPECT_TRUE(one != two);
	EXPECT_TRUE(two != one);

	ZLProtoMuralonHost none, defaultOne;
	// A default element still counts, so a list holding one must differ from an empty list.
	defaultOne.monitors.resize(1);
	EXPECT_TRUE(none != defaultOne);
}

TEST(HostInequality, NetworkValueOrTextAloneDiffers) {
	ZLProtoMuralonHost a, b;
	b.network.value = 1;
	EXPECT_TRUE(a != b);
	ZLProtoMuralonHost c;
	c.network.text = "x";
	EXPECT_TRUE(a != c);
	EXPECT_FALSE(a != ZLProtoMuralonHost());
}

TEST(HostInequality, MonitorEntriesAndOrderOfElements) {
	ZLProtoMuralonHost a, b;
	a.monitors = {monitor(1), monitor(2)};
	b.monitors = {monitor(1), monitor(2)};
	b.monitors[1].entries.push_back(ZLPacketEntry{1, 2, "x", 3});
	b.basic.machine.entries.push_back(ZLPacketEntry{});
	EXPECT_FALSE(a != b);
	// Same monitors in another order: elements are compared by position.
	b.monitors = {monitor(2), monitor(1)};
	EXPECT_TRUE(a != b);
}

TEST(MonitorEquality, EachRectangleEdgeTakesPart) {
	for (int edge = 0; edge < 4; ++edge) {
		ZLProtoMuralonMonitor a = monitor(1), b = monitor(1);
		// Pointers into b let each pass raise exactly one edge by 1 while a stays as built.
		int32_t* edges[] = {&b.rect.left, &b.rect.top, &b.rect.right, &b.rect.bottom};
		*edges[edge] += 1;
		EXPECT_FALSE(a == b) << "edge " << edge;
		EXPECT_TRUE(a != b) << "edge " << edge;
	}
}

TEST(ServiceInfoEquality, OnlineAloneDiffersEntriesAloneDoNot) {
	ZLProtoThirdPartyServiceInfo a, b;
	EXPECT_TRUE(a.id.empty());
	EXPECT_EQ(a.type, 0);
	EXPECT_EQ(a.port, 0);
	EXPECT_FALSE(a.online);
	b.online = true;
	EXPECT_FALSE(a == b);
	b.online = false;
	b.entries.push_back(ZLPacketEntry{});
	EXPECT_TRUE(a == b);
	// Texts compare by length and bytes, also past an embedded zero.
	a.password = std::string("ab\0c", 4);
	b.password = std::string("ab\0d", 4);
	EXPECT_FALSE(a == b);
}

std::string encode(const ZLPacket& packet) { return ZLPacket::serializeAsString(&packet); }

TEST(ClientViewInfoMove, TakesListsAndStringsCopiesNumbers) {
	ZLProtoClientViewInfo source;
	fillFields(source, 3);
	const ZLProtoClientViewInfo original = source;
	// Without content to begin with, the later checks for emptiness would prove nothing.
	ASSERT_FALSE(source.detail.nodes.empty());
	ASSERT_FALSE(source.tour.plan.texts.empty());

	ZLProtoClientViewInfo target;
	// Another seed gives the target content of its own, which the assignment must replace in full.
	fillFields(target, 8);
	target = std::move(source);

	EXPECT_EQ(encode(target), encode(original));
	EXPECT_TRUE(zlFieldsEqual(target, original));
	ASSERT_EQ(target.entries.size(), 1u);
	EXPECT_EQ(target.entries[0].text, original.entries[0].text);

	// Reading the moved-from object is intended. The standard promises only a valid but
	// unspecified state for a moved string, so these checks fix a stronger rule for this
	// structure: the lists and strings end up empty, the numbers keep their values.
	EXPECT_TRUE(source.entries.empty());
	EXPECT_TRUE(source.detail.nodes.empty());
	EXPECT_TRUE(source.tour.plan.sources.empty());
	EXPECT_TRUE(source.tour.plan.texts.empty());
	EXPECT_TRUE(source.paging.sources.empty());
	EXPECT_TRUE(source.detail.text.empty());
	EXPECT_TRUE(source.source.publish.text1.empty());
	EXPECT_EQ(source.flag1, original.flag1);
	EXPECT_EQ(source.source.type, original.source.type);
	EXPECT_EQ(source.container.value5, original.container.value5);
	EXPECT_EQ(source.tour.plan.state, original.tour.plan.state);
	EXPECT_EQ(source.source.camera.cameraId.id, original.source.camera.cameraId.id);
}

TEST(ClientViewInfoMove, SelfMoveKeepsTheState) {
	ZLProtoClientViewInfo view;
	fillFields(view, 3);
	const std::string before = encode(view);
	ZLProtoClientViewInfo& alias = view;
	// Both sides are the same object, so a move that cleared its source unconditionally would wipe
	// the state here.
	view = std::move(alias);
	EXPECT_EQ(encode(view), before);
	EXPECT_EQ(view.entries.size(), 1u);
}

}  // namespace
}  // namespace ProtocolTest
