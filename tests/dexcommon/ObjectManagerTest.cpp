// The registry of basic objects: ownership, order of set-up and tear-down, refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DexCommon/ObjectManager.h"

namespace {

// Shared record of what happens to the probes, in order. The tests compare it with the exact
// expected sequence.
std::vector<std::string> events;

// Writes its set-up, tear-down and deletion to the event list. The result of init can be chosen,
// so a failing object can be simulated.
class Probe : public IObject {
public:
	explicit Probe(const std::string& name, bool initResult = true) : name_(name), initResult_(initResult) {}
	~Probe() override { events.push_back("delete " + name_); }
	bool init() override {
		events.push_back("init " + name_);
		// Another object must be reachable from inside init.
		lookedUpOther = ObjectManager::instance()->getBasicObject(QStringLiteral("a")) != nullptr;
		return initResult_;
	}
	void unInit() override {
		// The others are still registered while one is torn down.
		bool aRegistered = ObjectManager::instance()->getBasicObject(QStringLiteral("a")) != nullptr;
		events.push_back("unInit " + name_ + (aRegistered ? "" : " without a"));
	}

	bool lookedUpOther = false;

private:
	std::string name_;
	bool initResult_;
};

// The manager is one object for the whole process, so each test empties it at the end. The events
// are cleared before each test because that last tear-down records entries of its own.
class ObjectManagerTest : public ::testing::Test {
protected:
	void SetUp() override { events.clear(); }
	void TearDown() override { ObjectManager::instance()->unInitAll(); }
	ObjectManager* manager = ObjectManager::instance();
};

}  // namespace

TEST_F(ObjectManagerTest, TakesOwnershipAndTearsDownInReverseOrder) {
	Probe* a = new Probe("a");
	Probe* b = new Probe("b");
	Probe* c = new Probe("c");
	ASSERT_TRUE(manager->addBasicObject("a", a));
	ASSERT_TRUE(manager->addBasicObject("b", b));
	ASSERT_TRUE(manager->addBasicObject("c", c));
	EXPECT_EQ(manager->keys(), (QStringList{"a", "b", "c"}));

	EXPECT_TRUE(manager->initBasics());
	// Proves that init may call back into the manager while the manager is still working through
	// its objects.
	EXPECT_TRUE(c->lookedUpOther);
	EXPECT_EQ(events, (std::vector<std::string>{"init a", "init b", "init c"}));
	EXPECT_EQ(dynamic_cast<Probe*>(manager->getBasicObject("b")), b);

	events.clear();
	manager->unInitAll();
	// Two full passes, both in reverse order of adding: first all are torn down, then all are
	// deleted. An object can therefore still use the others during its tear-down.
	EXPECT_EQ(events, (std::vector<std::string>{"unInit c", "unInit b", "unInit a", "delete c", "delete b", "delete a"}));
	EXPECT_EQ(manager->getBasicObject("a"), nullptr);
	EXPECT_TRUE(manager->keys().isEmpty());

	events.clear();
	// A second call finds an empty registry and does nothing.
	manager->unInitAll();
	EXPECT_TRUE(events.empty());
}

TEST_F(ObjectManagerTest, InitBasicsReportsAFailureButInitialisesTheRest) {
	// The first object fails its init; the second must still get its turn although the overall
	// result is false.
	manager->addBasicObject("a", new Probe("a", false));
	manager->addBasicObject("b", new Probe("b"));
	EXPECT_FALSE(manager->initBasics());
	EXPECT_EQ(events, (std::vector<std::string>{"init a", "init b"}));
	// Already initialised objects are not initialised again.
	events.clear();
	manager->addBasicObject("c", new Probe("c"));
	// The failed object is not tried again either, and its old failure no longer counts: only "c"
	// is set up, so the result is true.
	EXPECT_TRUE(manager->initBasics());
	EXPECT_EQ(events, (std::vector<std::string>{"init c"}));
}

TEST_F(ObjectManagerTest, UnInitIsOnlyCalledForInitialisedObjects) {
	manager->addBasicObject("a", new Probe("a"));
	manager->unInitAll();
	// The object was added but never set up, so it is deleted with no tear-down before.
	EXPECT_EQ(events, (std::vector<std::string>{"delete a"}));
}

// One way to offer an object that must be refused; the two flags replace the fresh second object
// with null or with the one already kept.
struct RefusalCase {
	std::string name;
	QString key;
	bool nullObject;
	bool sameObjectAsFirst;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ObjectManagerRefusalTest : public ObjectManagerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ObjectManagerRefusalTest, RefusedObjectStaysWithTheCaller) {
	const RefusalCase& c = GetParam();
	Probe* first = new Probe("first");
	ASSERT_TRUE(manager->addBasicObject("taken", first));
	// Stays empty in the two cases that offer no new object. Otherwise this pointer owns the
	// object throughout, which is right only because the manager refuses it.
	std::unique_ptr<Probe> second(c.sameObjectAsFirst || c.nullObject ? nullptr : new Probe("second"));
	IObject* offered = c.nullObject ? nullptr : (c.sameObjectAsFirst ? static_cast<IObject*>(first) : second.get());

	EXPECT_FALSE(manager->addBasicObject(c.key, offered));
	EXPECT_EQ(manager->getBasicObject("taken"), first);
	// A refusal must leave the registry as it was, with the one key and its first object.
	EXPECT_EQ(manager->keys(), QStringList{"taken"});

	events.clear();
	manager->unInitAll();
	// The manager deletes only what it took; the caller still owns the refused object.
	EXPECT_EQ(events, std::vector<std::string>{"delete first"});
	// Released only after the check, since deleting it adds an event of its own.
	second.reset();
}

// The last two cases use the free key "other", so the refusal can only come from the object: it is
// null, or it is already kept under "taken". Accepting the latter would delete one object twice.
INSTANTIATE_TEST_SUITE_P(Cases, ObjectManagerRefusalTest,
						 ::testing::Values(RefusalCase{"KeyAlreadyPresent", "taken", false, false},
										   RefusalCase{"EmptyKey", "", false, false},
										   RefusalCase{"NullObject", "other", true, false},
										   RefusalCase{"ObjectAlreadyKept", "other", false, true}),
						 [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });
