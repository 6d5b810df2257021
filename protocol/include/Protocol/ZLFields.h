// Field lists of the protocol structures: ZL_FIELDS(Type, a, b, ...) after a structure
// names its fields once, in declaration order; encoding, decoding and the declared
// equalities all walk that list. ZL_PACKET(Type) inside a structure gives its type name.
#pragma once

#include "Plinth/SharedBuffer.h"
#include "Protocol/ZLPacket.h"

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Zelmora {
namespace Protocol {

// Specialised by ZL_FIELDS: count, and forEach(visit) calling visit(name, &Type::field)
// for every field in declaration order.
template <class T>
struct ZLFields;

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};

template <class T>
constexpr bool isStructure = std::is_base_of<ZLPacket, T>::value;

template <class T>
bool fieldEqual(const T& a, const T& b);

// Declared fields in order, stopping at the first difference; entries never take part.
template <class T>
bool fieldsEqual(const T& a, const T& b) {
	bool equal = true;
	ZLFields<T>::forEach([&](const char*, auto member) {
		if (equal && !fieldEqual(a.*member, b.*member)) equal = false;
	});
	return equal;
}

template <class T>
bool fieldEqual(const T& a, const T& b) {
	if constexpr (isStructure<T>) {
		return fieldsEqual(a, b);
	} else if constexpr (IsVector<T>::value) {
		if (a.size() != b.size()) return false;
		for (size_t i = 0; i < a.size(); ++i) {
			if (!fieldEqual(a[i], b[i])) return false;
		}
		return true;
	} else if constexpr (std::is_same<T, Public::Plinth::SharedBuffer>::value) {
		return a.length() == b.length() && (a.length() == 0 || std::char_traits<char>::compare(a.buffer(), b.buffer(), a.length()) == 0);
	} else {
		return a == b;
	}
}

template <class T>
void takeField(T& to, T& from);

// Lists, strings and entries are taken over and left empty in from; numbers and flags copied.
template <class T>
void takeFields(T& to, T& from) {
	to.entries = std::move(from.entries);
	from.entries.clear();
	ZLFields<T>::forEach([&](const char*, auto member) { takeField(to.*member, from.*member); });
}

template <class T>
void takeField(T& to, T& from) {
	if constexpr (isStructure<T>) {
		takeFields(to, from);
	} else if constexpr (IsVector<T>::value || std::is_same<T, std::string>::value) {
		to = std::move(from);
		from.clear();
	} else {
		to = from;
	}
}

}  // namespace detail

// Equality over the field list, for the structures that declare it.
template <class T>
bool zlFieldsEqual(const T& a, const T& b) {
	return detail::fieldsEqual(a, b);
}

}  // namespace Protocol
}  // namespace Zelmora

#define ZL_PP_CAT(a, b) ZL_PP_CAT_(a, b)
#define ZL_PP_CAT_(a, b) a##b
#define ZL_PP_COUNT(...) \
	ZL_PP_COUNT_(__VA_ARGS__, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define ZL_PP_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, \
					 _22, _23, _24, N, ...)                                                                          \
	N
#define ZL_PP_EACH_1(M, T, a) M(T, a)
#define ZL_PP_EACH_2(M, T, a, ...) M(T, a) ZL_PP_EACH_1(M, T, __VA_ARGS__)
#define ZL_PP_EACH_3(M, T, a, ...) M(T, a) ZL_PP_EACH_2(M, T, __VA_ARGS__)
#define ZL_PP_EACH_4(M, T, a, ...) M(T, a) ZL_PP_EACH_3(M, T, __VA_ARGS__)
#define ZL_PP_EACH_5(M, T, a, ...) M(T, a) ZL_PP_EACH_4(M, T, __VA_ARGS__)
#define ZL_PP_EACH_6(M, T, a, ...) M(T, a) ZL_PP_EACH_5(M, T, __VA_ARGS__)
#define ZL_PP_EACH_7(M, T, a, ...) M(T, a) ZL_PP_EACH_6(M, T, __VA_ARGS__)
#define ZL_PP_EACH_8(M, T, a, ...) M(T, a) ZL_PP_EACH_7(M, T, __VA_ARGS__)
#define ZL_PP_EACH_9(M, T, a, ...) M(T, a) ZL_PP_EACH_8(M, T, __VA_ARGS__)
#define ZL_PP_EACH_10(M, T, a, ...) M(T, a) ZL_PP_EACH_9(M, T, __VA_ARGS__)
#define ZL_PP_EACH_11(M, T, a, ...) M(T, a) ZL_PP_EACH_10(M, T, __VA_ARGS__)
#define ZL_PP_EACH_12(M, T, a, ...) M(T, a) ZL_PP_EACH_11(M, T, __VA_ARGS__)
#define ZL_PP_EACH_13(M, T, a, ...) M(T, a) ZL_PP_EACH_12(M, T, __VA_ARGS__)
#define ZL_PP_EACH_14(M, T, a, ...) M(T, a) ZL_PP_EACH_13(M, T, __VA_ARGS__)
#define ZL_PP_EACH_15(M, T, a, ...) M(T, a) ZL_PP_EACH_14(M, T, __VA_ARGS__)
#define ZL_PP_EACH_16(M, T, a, ...) M(T, a) ZL_PP_EACH_15(M, T, __VA_ARGS__)
#define ZL_PP_EACH_17(M, T, a, ...) M(T, a) ZL_PP_EACH_16(M, T, __VA_ARGS__)
#define ZL_PP_EACH_18(M, T, a, ...) M(T, a) ZL_PP_EACH_17(M, T, __VA_ARGS__)
#define ZL_PP_EACH_19(M, T, a, ...) M(T, a) ZL_PP_EACH_18(M, T, __VA_ARGS__)
#define ZL_PP_EACH_20(M, T, a, ...) M(T, a) ZL_PP_EACH_19(M, T, __VA_ARGS__)
#define ZL_PP_EACH_21(M, T, a, ...) M(T, a) ZL_PP_EACH_20(M, T, __VA_ARGS__)
#define ZL_PP_EACH_22(M, T, a, ...) M(T, a) ZL_PP_EACH_21(M, T, __VA_ARGS__)
#define ZL_PP_EACH_23(M, T, a, ...) M(T, a) ZL_PP_EACH_22(M, T, __VA_ARGS__)
#define ZL_PP_EACH_24(M, T, a, ...) M(T, a) ZL_PP_EACH_23(M, T, __VA_ARGS__)
#define ZL_PP_FOR_EACH(M, T, ...) ZL_PP_CAT(ZL_PP_EACH_, ZL_PP_COUNT(__VA_ARGS__))(M, T, __VA_ARGS__)

#define ZL_FIELDS_VISIT_(Type, name) visit(#name, &Type::name);

// Inside a structure: its type name, one constant whose address typeName() returns.
#define ZL_PACKET(Type)                         \
	static constexpr char kTypeName[] = #Type; \
	const char* typeName() const override { return kTypeName; }

// After a structure, at namespace scope: its fields in declaration order.
#define ZL_FIELDS(Type, ...)                                                                 \
	template <>                                                                              \
	struct ZLFields<Type> {                                                                  \
		static constexpr size_t count = ZL_PP_COUNT(__VA_ARGS__);                            \
		template <class Visitor>                                                             \
		static void forEach(Visitor&& visit) { ZL_PP_FOR_EACH(ZL_FIELDS_VISIT_, Type, __VA_ARGS__) } \
	};

// Declared equality and inequality over the field list (entries never compared).
#define ZL_EQUALITY(Type)                                                                            \
	inline bool operator==(const Type& a, const Type& b) { return ::Zelmora::Protocol::zlFieldsEqual(a, b); } \
	inline bool operator!=(const Type& a, const Type& b) { return !::Zelmora::Protocol::zlFieldsEqual(a, b); }

// Declared inequality only.
#define ZL_INEQUALITY(Type) \
	inline bool operator!=(const Type& a, const Type& b) { return !::Zelmora::Protocol::zlFieldsEqual(a, b); }
