// RandR on a display of its own (the test writes an EDID into its output): requests
// for outputs and CRTCs that do not exist are error results inside the X error trap,
// the trap leaves other connections' errors and the previous handler alone, and a
// monitor's EDID reaches its device id.
#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "os/DisplayMonitors.h"
#include "os/Edid.h"
#include "ZlTestSupport/EdidBlock.h"

// Last: Xlib's macros (None, Bool) clash with names in the headers above.
#include "DisplayMonitors_posix_p.h"

#include <X11/Xatom.h>

using namespace Zelmora::Os;
using Zelmora::Os::detail::RandrSession;
using Zelmora::Os::detail::XErrorTrap;

namespace {

std::atomic<int> sentinelCalls{0};

int sentinelHandler(Display*, XErrorEvent*) {
	sentinelCalls.fetch_add(1);
	return 0;
}

// No X resource id has these bits: the server never made such an output or CRTC.
const unsigned long missingId = 0x1ffffff0;

class RandrTest : public ::testing::Test {
protected:
	void SetUp() override {
		display = XOpenDisplay(nullptr);
		ASSERT_NE(display, nullptr) << "no X display";
		previous = XSetErrorHandler(sentinelHandler);
		sentinelCalls = 0;
	}
	void TearDown() override {
		if (display == nullptr) return;
		XSetErrorHandler(previous);
		XCloseDisplay(display);
	}

	Display* display = nullptr;
	XErrorHandler previous = nullptr;
};

struct MissingCase {
	std::string name;
	bool (*request)(RandrSession&);
};

std::ostream& operator<<(std::ostream& out, const MissingCase& c) { return out << c.name; }

class RandrMissingTest : public RandrTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(RandrMissingTest, IsAnErrorResultAndTheSessionGoesOn) {
	{
		XErrorTrap trap(display);
		RandrSession randr(display);
		ASSERT_TRUE(randr.available());
		EXPECT_FALSE(GetParam().request(randr));
		EXPECT_TRUE(trap.takeError());
		// The connection still answers: the real output reads as before.
		ASSERT_FALSE(randr.outputIds().empty());
		RandrSession::Output output;
		EXPECT_TRUE(randr.output(randr.outputIds()[0], output));
		EXPECT_FALSE(output.name.empty());
		EXPECT_FALSE(trap.takeError());
	}
	EXPECT_EQ(sentinelCalls.load(), 0);
	// The handler that was set before is back.
	EXPECT_EQ(XSetErrorHandler(sentinelHandler), sentinelHandler);
}

INSTANTIATE_TEST_SUITE_P(Requests, RandrMissingTest,
						 ::testing::Values(MissingCase{"Output",
													   [](RandrSession& randr) {
														   RandrSession::Output output;
														   return randr.output(missingId, output);
													   }},
										   MissingCase{"Crtc",
													   [](RandrSession& randr) {
														   MonitorRect rect;
														   return randr.crtc(missingId, rect);
													   }}),
						 [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

TEST_F(RandrTest, ErrorsOfAnotherConnectionStillReachThePreviousHandler) {
	Display* other = XOpenDisplay(nullptr);
	ASSERT_NE(other, nullptr);
	{
		XErrorTrap trap(display);
		XRRScreenResources* resources = XRRGetScreenResourcesCurrent(other, DefaultRootWindow(other));
		ASSERT_NE(resources, nullptr);
		EXPECT_EQ(XRRGetOutputInfo(other, resources, missingId), nullptr);
		XRRFreeScreenResources(resources);
		EXPECT_FALSE(trap.takeError());
	}
	EXPECT_EQ(sentinelCalls.load(), 1);
	XCloseDisplay(other);
}

// The EDID property of the display's first output, set for the life of the object.
class EdidProperty {
public:
	EdidProperty(Display* display, const std::vector<uint8_t>& edid) : display_(display) {
		resources_ = XRRGetScreenResourcesCurrent(display_, DefaultRootWindow(display_));
		atom_ = XInternAtom(display_, "EDID", False);
		if (resources_ == nullptr || resources_->noutput == 0) return;
		output_ = resources_->outputs[0];
		XRRChangeOutputProperty(display_, output_, atom_, XA_INTEGER, 8, PropModeReplace, edid.data(),
								static_cast<int>(edid.size()));
		XSync(display_, False);
	}
	~EdidProperty() {
		if (output_ != None) XRRDeleteOutputProperty(display_, output_, atom_);
		XSync(display_, False);
		if (resources_ != nullptr) XRRFreeScreenResources(resources_);
	}
	bool set() const { return output_ != None; }

private:
	Display* display_;
	XRRScreenResources* resources_ = nullptr;
	Atom atom_ = None;
	RROutput output_ = None;
};

TEST_F(RandrTest, MonitorsEdidGivesItsDeviceIdAndTheHandlerIsKept) {
	ZlTest::EdidFields fields;
	fields.manufacturer = "QXZ";
	fields.productCode = 0x0b2e;
	fields.serialDescriptor = "WALL-07";
	std::vector<uint8_t> edid = ZlTest::edidBlock(fields);
	std::string outputName;
	{
		EdidProperty property(display, edid);
		ASSERT_TRUE(property.set());
		DisplayLayout layout = displayMonitors()->queryLayout();
		ASSERT_EQ(layout.monitors.size(), 1u);
		EXPECT_EQ(layout.monitors[0].edid, edid);
		EXPECT_EQ(monitorDeviceIds(layout.monitors), (std::vector<std::string>{"MONITOR\\QXZ0B2E\\WALL-07"}));
		outputName = layout.monitors[0].deviceName;
		ASSERT_FALSE(layout.outputs.empty());
		EXPECT_EQ(layout.outputs[0].name, outputName);
		EXPECT_TRUE(layout.outputs[0].connected);
	}
	// Without the EDID the output's name is the id again.
	DisplayLayout layout = displayMonitors()->queryLayout();
	ASSERT_EQ(layout.monitors.size(), 1u);
	EXPECT_TRUE(layout.monitors[0].edid.empty());
	EXPECT_EQ(monitorDeviceIds(layout.monitors), (std::vector<std::string>{outputName}));
	EXPECT_EQ(XSetErrorHandler(sentinelHandler), sentinelHandler);
}

}  // namespace
