// The SDK's header classes: user-data ids, message copies and filter dispatch.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Base/SystemTime.h"
#include "KvoSDK/KvoCommandFilter.h"
#include "KvoSDK/KvoMessage.h"
#include "KvoSDK/KvoUserdata.h"
#include "KvoSDK/ShowScreenInfo.h"

using namespace Zelmora::Kvo;
using Public::Plinth::Time;

namespace {

// Kept apart from the commands and filters that write to it, so the record survives when the
// dispatcher destroys them. They hold a reference, so it must outlive them.
struct Log {
	std::vector<std::string> calls;
};

class RecordingCommand : public KvoCommand {
public:
	explicit RecordingCommand(Log& log) : log_(log) {}
	void handleMessage(const std::shared_ptr<KvoMessage>& message) override {
		log_.calls.push_back("command:" + (message ? message->content() : std::string("null")));
	}

private:
	Log& log_;
};

class RecordingFilter : public KvoCommandFilterObject {
public:
	// The flag behind destroyed belongs to the test and must outlive the filter; null means that
	// nobody tracks the destruction.
	RecordingFilter(Log& log, const std::string& name, bool* destroyed = nullptr)
		: log_(log), name_(name), destroyed_(destroyed) {}
	~RecordingFilter() override {
		if (destroyed_ != nullptr) *destroyed_ = true;
	}
	void filterMessage(const std::shared_ptr<KvoCommand>& command, const std::shared_ptr<KvoMessage>& message,
					   KvoUserdata* userdata) override {
		// Gives entries such as "plain:m:cmd:ud". The filter does not pass the message on, so a
		// "command:" entry appears only if the dispatcher calls the command itself.
		log_.calls.push_back(name_ + ":" + (message ? message->content() : std::string("null")) +
							 (command ? ":cmd" : ":nocmd") + (userdata ? ":ud" : ":noud"));
	}

private:
	Log& log_;
	std::string name_;
	bool* destroyed_;
};

}  // namespace

TEST(KvoUserdataTest, IdsOfObjectsBuiltInOneMillisecondAreEqual) {
	// Retry until both objects fell into the same millisecond; the clock must not
	// make them differ within one.
	for (int attempt = 0; attempt < 1000; ++attempt) {
		uint64_t before = Time::getCurrentMilliSecond();
		KvoUserdata first;
		KvoUserdata second;
		uint64_t after = Time::getCurrentMilliSecond();
		// Equal readings on both sides mean that both ids were taken within that millisecond, so
		// both must equal it. Otherwise the clock ticked in between and the attempt proves
		// nothing.
		if (before != after) continue;
		EXPECT_EQ(first.commonId(), before);
		EXPECT_EQ(first.commonId(), second.commonId());
		return;
	}
	FAIL() << "the clock never stayed within one millisecond";
}

TEST(KvoUserdataTest, CopiesKeepTheIdAndRebuildTakesTheClock) {
	KvoUserdata original;
	uint64_t id = original.commonId();
	uint64_t deadline = Time::getCurrentMilliSecond() + 2000;
	// Spins until the clock is at least two milliseconds past the id: for an id of 100 it ends at
	// 102, so an object built afterwards must get a greater one. The deadline ends the loop if the
	// clock stands still.
	while (Time::getCurrentMilliSecond() <= id + 1 && Time::getCurrentMilliSecond() < deadline) {
	}
	KvoUserdata copy(original);
	EXPECT_EQ(copy.commonId(), id);
	KvoUserdata later;
	EXPECT_GT(later.commonId(), id);
	// Puts the older id back, so the greater id after the rebuild must come from the clock and not
	// from this object's construction.
	later = original;
	EXPECT_EQ(later.commonId(), id);
	uint64_t before = Time::getCurrentMilliSecond();
	later.rebuildCommonId();
	EXPECT_GE(later.commonId(), before);
	EXPECT_GT(later.commonId(), id);
}

TEST(KvoMessageTest, AssignmentCopiesIdAndTextAndSelfAssignmentKeepsThem) {
	KvoMessage message("hello", 7);
	KvoMessage other("bye", 9);
	other = message;
	EXPECT_EQ(other.commonId(), 7u);
	EXPECT_EQ(other.content(), "hello");
	KvoMessage& same = message;
	// Source and target are the same object here: an assignment that released its own text before
	// copying would lose "hello".
	message = same;
	EXPECT_EQ(message.content(), "hello");
	EXPECT_EQ(message.commonId(), 7u);
}

struct DispatchCase {
	std::string name;
	bool sharedFilter;
	bool plainFilter;
	bool command;
	// Compared with the whole log, so an extra call fails the test just as a missing one does.
	std::vector<std::string> expected;
};

// GoogleTest finds this by argument lookup and prints the case's name when a test fails.
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class KvoCommandFilterDispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(KvoCommandFilterDispatchTest, RoutesToTheRightTarget) {
	const DispatchCase& c = GetParam();
	Log log;
	KvoCommandFilter dispatcher;
	// Lives on the stack, so the dispatcher must not delete a filter that it was given as a plain
	// pointer.
	RecordingFilter plain(log, "plain");
	if (c.sharedFilter) dispatcher.setFilter(std::make_shared<RecordingFilter>(log, "shared"));
	// Set after the shared filter, so when a case has both, the shared one must win although the
	// plain pointer came last.
	if (c.plainFilter) dispatcher.setFilter(&plain);
	std::shared_ptr<KvoCommand> command;
	if (c.command) command = std::make_shared<RecordingCommand>(log);
	KvoUserdata userdata;
	dispatcher.dispatcherMessage(command, std::make_shared<KvoMessage>("m", 1), &userdata);
	EXPECT_EQ(log.calls, c.expected);
}

// A filter takes the message in place of the command: no case with a filter expects "command:m",
// even where a command is passed.
INSTANTIATE_TEST_SUITE_P(
	Cases, KvoCommandFilterDispatchTest,
	::testing::Values(DispatchCase{"NothingSet", false, false, false, {}},
					  DispatchCase{"CommandOnly", false, false, true, {"command:m"}},
					  DispatchCase{"PlainFilterBeforeCommand", false, true, true, {"plain:m:cmd:ud"}},
					  DispatchCase{"SharedFilterWithoutCommand", true, false, false, {"shared:m:nocmd:ud"}},
					  DispatchCase{"SharedWinsOverLaterPlainPointer", true, true, true, {"shared:m:cmd:ud"}}),
	[](const ::testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

TEST(KvoCommandFilterTest, NewSharedFilterReleasesThePreviousOne) {
	Log log;
	bool firstGone = false;
	bool secondGone = false;
	{
		// The block ends the dispatcher's life before the checks below, which shows that its
		// destruction releases the second filter.
		KvoCommandFilter dispatcher;
		dispatcher.setFilter(std::make_shared<RecordingFilter>(log, "first", &firstGone));
		EXPECT_FALSE(firstGone);
		dispatcher.setFilter(std::make_shared<RecordingFilter>(log, "second", &secondGone));
		EXPECT_TRUE(firstGone);
		dispatcher.dispatcherMessage(nullptr, std::make_shared<KvoMessage>("x", 2), nullptr);
		EXPECT_FALSE(secondGone);
	}
	EXPECT_TRUE(secondGone);
	EXPECT_EQ(log.calls, std::vector<std::string>{"second:x:nocmd:noud"});
}

TEST(KvoCommandFilterTest, SharedFilterStaysAliveWhileItFiltersItsOwnReplacement) {
	// A filter that replaces itself during the call must not be destroyed under it.
	struct SelfReplacing : public KvoCommandFilterObject {
		KvoCommandFilter* owner = nullptr;
		bool* alive = nullptr;
		~SelfReplacing() override { *alive = false; }
		void filterMessage(const std::shared_ptr<KvoCommand>&, const std::shared_ptr<KvoMessage>&,
						   KvoUserdata*) override {
			// Drops the dispatcher's own reference in the middle of the call. The test has given
			// up its reference too, so only one held by the running dispatch keeps this object
			// alive.
			owner->setFilter(std::shared_ptr<KvoCommandFilterObject>());
			EXPECT_TRUE(*alive);
		}
	};
	bool alive = true;
	KvoCommandFilter dispatcher;
	auto filter = std::make_shared<SelfReplacing>();
	filter->owner = &dispatcher;
	filter->alive = &alive;
	dispatcher.setFilter(filter);
	// Leaves the dispatcher as the only owner. With this reference kept, the filter would survive
	// its replacement in any case and the test would prove nothing.
	filter.reset();
	dispatcher.dispatcherMessage(nullptr, std::make_shared<KvoMessage>("x", 3), nullptr);
	// The reference held for the call must end with it, or the replaced filter would leak.
	EXPECT_FALSE(alive);
}

TEST(ShowScreenInfoTest, DefaultsAndMoveTakesTheTree) {
	ShowScreenInfo info;
	EXPECT_EQ(info.screenNumber, 0);
	// The default is all 64 bits set, so 0 does not stand for an unset window.
	EXPECT_EQ(info.windowId, ~static_cast<uint64_t>(0));
	info.streamIds = {1, 2};
	info.camera.id = 42;
	info.camera.entries.resize(1);
	ShowScreenInfo moved(std::move(info));
	EXPECT_EQ(moved.streamIds.size(), 2u);
	EXPECT_EQ(moved.camera.id, 42);
	EXPECT_EQ(moved.camera.entries.size(), 1u);
	// Tells a move from a copy: a copied tree would leave its one entry behind in the source.
	EXPECT_TRUE(info.camera.entries.empty());
}
