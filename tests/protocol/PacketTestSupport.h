// Generic helpers of the protocol tests: fill or change every field through the field
// list, and a type-erased handle per structure type so that tables can run over all of them.
#pragma once

#include "Plinth/SharedBuffer.h"
#include "ReferenceCodec.h"
#include "Protocol/ZLFields.h"
#include "ZLProtocol/ZLProtocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace ProtocolTest {

using namespace Zelmora::Protocol;

template <class T>
void fillValue(T& value, int seed, int depth);

// Every field gets a value that differs from its default and depends on seed.
template <class T>
void fillFields(T& structure, int seed, int depth = 0) {
	int index = 0;
	ZLFields<T>::forEach([&](const char*, auto member) {
		int next = int((int64_t(seed) * 31 + ++index) % 1000003);
		fillValue(structure.*member, next, depth + 1);
	});
	structure.entries = {ZLPacketEntry{seed, seed * 1000, "entry" + std::to_string(seed), -seed}};
}

template <class T>
void fillValue(T& value, int seed, int depth) {
	if constexpr (detail::isStructure<T>) {
		fillFields(value, seed, depth);
	} else if constexpr (detail::IsVector<T>::value) {
		value.clear();
		// Recursive structures (a node's children) stop growing after a few levels.
		if (depth > 8) return;
		value.resize(2);
		fillValue(value[0], seed + 1, depth + 1);
		fillValue(value[1], seed + 2, depth + 1);
	} else if constexpr (std::is_same<T, std::string>::value) {
		value = "s" + std::to_string(seed) + " \xc3\xbc\"q\"";
	} else if constexpr (std::is_same<T, Public::Plinth::SharedBuffer>::value) {
		std::string bytes("\x00\xff", 2);
		bytes += std::to_string(seed);
		value = Public::Plinth::SharedBuffer(bytes);
	} else if constexpr (std::is_same<T, bool>::value) {
		value = true;
	} else if constexpr (std::is_integral<T>::value && std::is_signed<T>::value) {
		value = static_cast<T>(sizeof(T) == 8 ? -(int64_t(1) << 40) - seed : -seed);
	} else if constexpr (std::is_integral<T>::value) {
		value = static_cast<T>(sizeof(T) >= 4 ? 4000000000u + unsigned(seed) : unsigned(seed));
	} else if constexpr (std::is_floating_point<T>::value) {
		value = static_cast<T>(seed) + static_cast<T>(0.25);
	} else {
		static_assert(sizeof(T) == 0, "no filler for this field type");
	}
}

template <class T>
void changeValue(T& value);

// The smallest change that makes a value differ from what it was.
template <class T>
void changeFirstField(T& structure) {
	bool done = false;
	ZLFields<T>::forEach([&](const char*, auto member) {
		if (!done) changeValue(structure.*member);
		done = true;
	});
}

template <class T>
void changeValue(T& value) {
	if constexpr (detail::isStructure<T>) {
		changeFirstField(value);
	} else if constexpr (detail::IsVector<T>::value) {
		value.emplace_back();
	} else if constexpr (std::is_same<T, std::string>::value) {
		value += "x";
	} else if constexpr (std::is_same<T, Public::Plinth::SharedBuffer>::value) {
		value = Public::Plinth::SharedBuffer(value.toStdString() + "x");
	} else if constexpr (std::is_same<T, bool>::value) {
		value = !value;
	} else {
		value = static_cast<T>(value + 1);
	}
}

// Changes only field number index (declaration order, from 0).
template <class T>
void changeField(T& structure, size_t index) {
	size_t at = 0;
	ZLFields<T>::forEach([&](const char*, auto member) {
		if (at++ == index) changeValue(structure.*member);
	});
}

inline size_t alignUp(size_t offset, size_t alignment) { return (offset + alignment - 1) / alignment * alignment; }

// One structure type, reachable from a table row.
class TypeOps {
public:
	virtual ~TypeOps() {}
	virtual const char* staticTypeName() const = 0;
	virtual size_t fieldCount() const = 0;
	virtual std::shared_ptr<ZLPacket> makeDefault() const = 0;
	virtual std::shared_ptr<ZLPacket> makeFilled(int seed) const = 0;
	virtual bool sameFields(const ZLPacket& a, const ZLPacket& b) const = 0;
	virtual void changeField(ZLPacket& packet, size_t index) const = 0;
	virtual void checkFieldListCoversLayout() const = 0;
	virtual void checkCopies() const = 0;
	// The reference codec's text of packet, and its decoding of text into packet.
	virtual std::string referenceEncode(const ZLPacket& packet) const = 0;
	virtual bool referenceDecode(const std::string& text, ZLPacket& packet) const = 0;
};

template <class T>
class TypeOpsOf final : public TypeOps {
public:
	const char* staticTypeName() const override { return T::kTypeName; }
	size_t fieldCount() const override { return ZLFields<T>::count; }
	std::shared_ptr<ZLPacket> makeDefault() const override { return std::make_shared<T>(); }
	std::shared_ptr<ZLPacket> makeFilled(int seed) const override {
		auto packet = std::make_shared<T>();
		fillFields(*packet, seed);
		return packet;
	}
	bool sameFields(const ZLPacket& a, const ZLPacket& b) const override {
		return zlFieldsEqual(static_cast<const T&>(a), static_cast<const T&>(b));
	}
	void changeField(ZLPacket& packet, size_t index) const override {
		ProtocolTest::changeField(static_cast<T&>(packet), index);
	}

	// A member left out of the field list, or listed out of order, leaves a hole or a step back.
	void checkFieldListCoversLayout() const override {
		T object;
		const char* base = reinterpret_cast<const char*>(&object);
		size_t end = size_t(reinterpret_cast<const char*>(&object.entries) - base) + sizeof(object.entries);
		ZLFields<T>::forEach([&](const char* name, auto member) {
			using Member = std::remove_reference_t<decltype(object.*member)>;
			size_t offset = size_t(reinterpret_cast<const char*>(&(object.*member)) - base);
			EXPECT_EQ(offset, alignUp(end, alignof(Member))) << "field " << name;
			end = offset + sizeof(Member);
		});
		EXPECT_EQ(alignUp(end, alignof(T)), sizeof(T)) << "members after the last listed field";
	}

	std::string referenceEncode(const ZLPacket& packet) const override {
		return reference::encodePacket(static_cast<const T&>(packet));
	}
	bool referenceDecode(const std::string& text, ZLPacket& packet) const override {
		return reference::decodePacket(text, static_cast<T&>(packet));
	}

	void checkCopies() const override {
		T source;
		fillFields(source, 5);
		const std::string encoded = ZLPacket::serializeAsString(&source);

		T copied(source);
		EXPECT_TRUE(zlFieldsEqual(copied, source));
		EXPECT_EQ(ZLPacket::serializeAsString(&copied), encoded);
		ASSERT_EQ(copied.entries.size(), 1u);
		EXPECT_EQ(copied.entries[0].text, source.entries[0].text);

		T assigned;
		fillFields(assigned, 9);
		assigned = source;
		EXPECT_EQ(ZLPacket::serializeAsString(&assigned), encoded);
		ASSERT_EQ(assigned.entries.size(), 1u);
		EXPECT_EQ(assigned.entries[0].number, source.entries[0].number);

		T& alias = assigned;
		assigned = alias;
		EXPECT_EQ(ZLPacket::serializeAsString(&assigned), encoded);
		EXPECT_EQ(assigned.entries.size(), 1u);

		// The copy is independent of its source.
		changeFirstField(source);
		EXPECT_EQ(ZLPacket::serializeAsString(&copied), encoded);
	}
};

struct TypeCase {
	std::string name;
	std::shared_ptr<const TypeOps> ops;
};

inline void PrintTo(const TypeCase& row, std::ostream* out) { *out << row.name; }

template <class T>
TypeCase typeCase(const char* name) {
	return TypeCase{name, std::make_shared<TypeOpsOf<T>>()};
}

// Every structure the encoding must know, under the type name other programs use.
const std::vector<TypeCase>& allTypeCases();
// The row of allTypeCases() for name; fails the test when there is none.
const TypeOps& typeOps(const std::string& name);

}  // namespace ProtocolTest
