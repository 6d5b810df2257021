/*
 * Pins down what small library classes promise: at compile time which can be copied or are
 * abstract, at run time what their default methods return. The Plain classes override a few
 * methods with empty answers, and the Excel test then calls the others, so its results come from
 * the base classes. The remaining tests cover copying and moving of URL credentials and the byte
 * accounting of two memory pools, whose copies share one pool.
 */
#include "Base/Excel.h"
#include "Base/HostResource.h"
#include "Base/LibraryShells.h"
#include "Base/MemPool.h"
#include "Base/URL.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

using namespace Public::Plinth;

// The library classes share their state when copied; the pools are copied the same way.
static_assert(std::is_copy_constructible<CSV>::value && std::is_copy_assignable<CSV>::value, "CSV copies");
// For these two only copy construction is checked, while CSV must be assignable as well.
static_assert(std::is_copy_constructible<XML>::value && std::is_copy_constructible<ThreadPool>::value, "copies");
static_assert(!std::is_copy_constructible<Semaphore>::value, "a semaphore is not copied");
static_assert(std::is_abstract<ProcessInfo>::value && std::is_abstract<ResourceMonitor>::value, "interfaces");

namespace {

// Accepts a value and drops it, so the empty data() seen in the test cannot reflect anything
// stored here.
class PlainCell : public Excel::Cell {
public:
	bool setData(const Value&) override { return true; }
	Value::Type type() const override { return Value::Type_Empty; }
};

class PlainRow : public Excel::Row {
public:
	unsigned cellCount() const override { return 0; }
	// Null for any index: the test expects data(3) on such a row to be empty and setData(1, ...)
	// to be false, not a crash.
	std::shared_ptr<Excel::Cell> cell(unsigned) override { return nullptr; }
};

class PlainCol : public Excel::Col {
public:
	unsigned cellCount() const override { return 0; }
	std::shared_ptr<Excel::Cell> cell(unsigned) override { return nullptr; }
};

class PlainSheet : public Excel::Sheet {
public:
	unsigned rowCount() override { return 0; }
	unsigned colCount() override { return 0; }
	std::shared_ptr<Excel::Cell> cell(unsigned, unsigned) override { return nullptr; }
	std::shared_ptr<Excel::Row> row(unsigned) override { return nullptr; }
	std::shared_ptr<Excel::Col> col(unsigned) override { return nullptr; }
};

// The style forms every spreadsheet class offers, all false by default.
template <typename T>
void expectStylesRefused(T& target) {
	// Named objects exercise the forms that take a style directly, next to those that take a
	// shared pointer.
	Excel::Color color;
	Excel::Format format;
	EXPECT_FALSE(target.fill(std::make_shared<Excel::Color>()));
	EXPECT_FALSE(target.fill(color));
	EXPECT_FALSE(target.font(std::make_shared<Excel::Font>()));
	EXPECT_FALSE(target.format(std::make_shared<Excel::Format>()));
	EXPECT_FALSE(target.format(format));
}

}  // namespace

TEST(Excel, DefaultResults) {
	PlainCell cell;
	EXPECT_TRUE(cell.data().empty());
	expectStylesRefused(cell);
	Excel::Side side;
	EXPECT_FALSE(cell.side(std::make_shared<Excel::Side>()));
	EXPECT_FALSE(cell.side(side));

	Excel::Range range;
	expectStylesRefused(range);
	EXPECT_FALSE(range.side(side));
	EXPECT_FALSE(range.merge());

	PlainRow row;
	EXPECT_TRUE(row.data(3).empty());
	EXPECT_FALSE(row.range(0, 4));
	EXPECT_FALSE(row.setData(1, Value("x")));
	expectStylesRefused(row);
	EXPECT_EQ(row.height(), 0u);
	EXPECT_FALSE(row.setHeight(20));
	// Read again after the refused setHeight(20), to show that the refusal left the height at
	// zero.
	EXPECT_EQ(row.height(), 0u);

	PlainCol col;
	EXPECT_TRUE(col.data(3).empty());
	EXPECT_FALSE(col.range(0, 4));
	EXPECT_FALSE(col.setData(1, Value("x")));
	expectStylesRefused(col);

	PlainSheet sheet;
	EXPECT_EQ(sheet.name(), "");
	EXPECT_TRUE(sheet.data(1, 2).empty());
	EXPECT_FALSE(sheet.setData(1, 2, Value(5)));
	EXPECT_TRUE(sheet.data(1, 2).empty()) << "no side effect";
	expectStylesRefused(sheet);
	EXPECT_FALSE(sheet.defaultColwidth(10));
	EXPECT_FALSE(sheet.defaultRowHeight(10));
	EXPECT_FALSE(sheet.range(0, 0, 1, 1));

	Excel::WorkBook book;
	EXPECT_FALSE(book.addSheet("first"));
	EXPECT_FALSE(book.getSheet(0));
	EXPECT_EQ(book.sheetCount(), 0u);
}

TEST(Excel, RangeDefaultsToZeroAndCopiesItsBounds) {
	Excel::Range empty;
	EXPECT_EQ(empty.firstRow, 0);
	EXPECT_EQ(empty.firstCol, 0);
	EXPECT_EQ(empty.lastRow, 0);
	EXPECT_EQ(empty.lastCol, 0);

	// Four different numbers make swapped bounds visible: the order is first row, first column,
	// last row, last column.
	Excel::Range source(1, 2, 3, 4);
	Excel::Range copy(source);
	EXPECT_EQ(copy.firstRow, 1);
	EXPECT_EQ(copy.firstCol, 2);
	EXPECT_EQ(copy.lastRow, 3);
	EXPECT_EQ(copy.lastCol, 4);
	empty = source;
	EXPECT_EQ(empty.lastCol, 4);
	EXPECT_EQ(empty.firstRow, 1);
}

TEST(URLAuthenInfo, CopyMoveAndSelfAssignment) {
	URL::AuthenInfo empty;
	EXPECT_TRUE(empty.username.empty());
	EXPECT_TRUE(empty.password.empty());

	URL::AuthenInfo source("operator", "pa'ss");
	URL::AuthenInfo copy(source);
	EXPECT_EQ(copy.username, "operator");
	EXPECT_EQ(copy.password, "pa'ss");
	// The reference names copy itself, so both assignments below have the same object on each side
	// and must not empty its strings.
	URL::AuthenInfo& alias = copy;
	copy = alias;
	EXPECT_EQ(copy.username, "operator");
	copy = std::move(alias);
	EXPECT_EQ(copy.password, "pa'ss");

	// Only the destination is checked, because a moved-from object's strings have no guaranteed
	// content.
	URL::AuthenInfo moved(std::move(source));
	EXPECT_EQ(moved.username, "operator");
	URL::AuthenInfo target;
	target = std::move(moved);
	EXPECT_EQ(target.password, "pa'ss");
}

TEST(MemPool, StaticPoolKeepsToItsLimit) {
	StaticMemPool pool(100);
	EXPECT_EQ(pool.maxBufferSize(), 100u);
	unsigned size = 0;
	void* first = pool.Malloc(60, size);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(size, 60u);
	EXPECT_EQ(pool.usedBufferSize(), 60u);
	// 60 + 50 = 110 exceeds the limit of 100, so the request fails, and size is reset to 0 rather
	// than keeping the earlier 60.
	EXPECT_EQ(pool.Malloc(50, size), nullptr);
	EXPECT_EQ(size, 0u);

	StaticMemPool shared(pool);
	EXPECT_EQ(shared.usedBufferSize(), 60u) << "a copy is the same pool";
	EXPECT_TRUE(shared.Free(first));
	EXPECT_FALSE(pool.Free(first)) << "freed once only";
	int outside = 0;
	EXPECT_FALSE(pool.Free(&outside));
	// The full 100 bytes fit only because the free through the copy also took the 60 off this
	// pool's count.
	void* second = pool.Malloc(100, size);
	EXPECT_NE(second, nullptr);
	// The pool is full, but 100 + 0 is still within the limit, so null here means a request for
	// zero bytes is refused as such.
	EXPECT_EQ(pool.Malloc(0, size), nullptr);
	EXPECT_TRUE(pool.Free(second));
	EXPECT_EQ(pool.usedBufferSize(), 0u);
	EXPECT_EQ(StaticMemPool(0).Malloc(1, size), nullptr) << "a pool of nothing";
}

TEST(MemPool, DynamicPoolHasNoLimit) {
	DynamicMemPool pool;
	// Zero stands for no limit here, unlike a StaticMemPool built with 0, which hands out nothing.
	EXPECT_EQ(pool.maxBufferSize(), 0u);
	unsigned size = 0;
	void* block = pool.Malloc(1u << 20, size);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(size, 1u << 20);
	EXPECT_EQ(pool.usedBufferSize(), 1u << 20);
	void* leftOut = pool.Malloc(8, size);
	EXPECT_NE(leftOut, nullptr) << "released with the pool";
	EXPECT_TRUE(pool.Free(block));
	// 1048576 + 8 - 1048576 leaves the 8 bytes of the block that is still out.
	EXPECT_EQ(pool.usedBufferSize(), 8u);
}
