// Monitors for tests: reports exactly the list it was given, in that order, and the
// outputs it was given (by default one connected output per monitor).
#pragma once

#include <mutex>
#include <vector>

#include "os/DisplayMonitors.h"

namespace Zelmora {
namespace Os {

class FakeDisplayMonitors : public DisplayMonitors {
public:
	FakeDisplayMonitors() {}
	explicit FakeDisplayMonitors(const std::vector<Monitor>& monitors) : monitors_(monitors) {}

	void setMonitors(const std::vector<Monitor>& monitors) {
		std::lock_guard<std::mutex> lock(mutex_);
		monitors_ = monitors;
	}
	// Every output of the display, disconnected ones included; empty: one per monitor.
	void setOutputs(const std::vector<DisplayOutput>& outputs) {
		std::lock_guard<std::mutex> lock(mutex_);
		outputs_ = outputs;
	}
	std::vector<Monitor> queryMonitors() override {
		std::lock_guard<std::mutex> lock(mutex_);
		return monitors_;
	}
	DisplayLayout queryLayout() override {
		DisplayLayout layout = DisplayMonitors::queryLayout();
		std::lock_guard<std::mutex> lock(mutex_);
		if (!outputs_.empty()) layout.outputs = outputs_;
		return layout;
	}

	// A monitor at that rectangle with equal resolutions scaled by scale (physical =
	// logical * scale).
	static Monitor monitor(const std::string& deviceName, int32_t left, int32_t top, int32_t right, int32_t bottom,
						   double scale = 1.0);

private:
	std::mutex mutex_;
	std::vector<Monitor> monitors_;
	std::vector<DisplayOutput> outputs_;
};

}  // namespace Os
}  // namespace Zelmora
