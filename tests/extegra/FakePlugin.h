// Scriptable plug-in objects for the adapter tests: every call is recorded, results
// are set by the test, and a settable clock stands in for the system's.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ThirdPartyObj_Service.h"
#include "ThirdParty_Abstract/ThirdPartyDoor.h"
#include "ThirdParty_Abstract/ThirdPartyDoorService.h"
#include "ThirdParty_Abstract/ThirdPartyFactory.h"
#include "ThirdParty_Abstract/ThirdPartyService.h"

namespace ExtegraTest {

using Public::Plinth::ErrorInfo;

// The time lives in a shared atomic, not in the object itself, so copies of a clock and the
// functions it hands out all see a later set().
class FakeClock {
public:
	explicit FakeClock(uint64_t startMs = 1000) : state_(std::make_shared<std::atomic<uint64_t>>(startMs)) {}
	void set(uint64_t nowMs) { state_->store(nowMs); }
	uint64_t now() const { return state_->load(); }
	// The lambda captures the shared state by value instead of this, so it stays valid after the
	// clock is destroyed. After set(5000) both now() and a function handed out earlier return
	// 5000.
	Zelmora::Extegra::ThirdPartyObj_Service::NowMs function() const {
		std::shared_ptr<std::atomic<uint64_t>> state = state_;
		return Zelmora::Extegra::ThirdPartyObj_Service::NowMs([state]() -> uint64_t { return state->load(); });
	}

private:
	std::shared_ptr<std::atomic<uint64_t>> state_;
};

// The result fields are atomics, so a test can change them while another thread is calling the
// door; the command list and the name are guarded by mutex_.
class FakeDoor : public Kvo::ThirdParty_Abstract::ThirdPartyDoor {
public:
	explicit FakeDoor(const std::string& id) : id_(id) {}

	std::atomic<int> openResult{0};
	std::atomic<int> openForResult{0};
	std::atomic<int> closeResult{0};
	std::atomic<int> statusCalls{0};
	std::atomic<int> nameCalls{0};
	// Every call throws (after it was counted), as a faulty plug-in might.
	std::atomic<bool> throws{false};

	// The commands it got, as "open 3000", "openFor 5 3", "close 3000".
	std::vector<std::string> commands() {
		// Returns a copy made under the lock, so the caller can walk it while further commands
		// come in.
		std::lock_guard<std::mutex> lock(mutex_);
		return commands_;
	}
	void clearCommands() {
		std::lock_guard<std::mutex> lock(mutex_);
		commands_.clear();
	}
	void setName(const std::string& name) {
		std::lock_guard<std::mutex> lock(mutex_);
		name_ = name;
	}

	std::string getId() override { return id_; }
	// Leaves the flags as they are: the adapter's own view stays in charge.
	ErrorInfo getStatus(bool*, bool*, uint32_t) override {
		statusCalls.fetch_add(1);
		throwIfTold();
		return ErrorInfo();
	}
	ErrorInfo getName(std::string& name, uint32_t) override {
		nameCalls.fetch_add(1);
		// Throws before the lock is taken and before name is written, so a failing call leaves the
		// caller's string as it was.
		throwIfTold();
		std::lock_guard<std::mutex> lock(mutex_);
		name = name_;
		return ErrorInfo();
	}
	ErrorInfo open(uint32_t timeoutMs) override { return record("open " + std::to_string(timeoutMs), openResult); }
	ErrorInfo openFor(uint32_t seconds, uint32_t mode) override {
		return record("openFor " + std::to_string(seconds) + " " + std::to_string(mode), openForResult);
	}
	ErrorInfo close(uint32_t timeoutMs) override { return record("close " + std::to_string(timeoutMs), closeResult); }

private:
	void throwIfTold() {
		if (throws) throw std::runtime_error("door " + id_ + " fell over");
	}
	// Takes the atomic by reference and reads it last, so the code returned is the one set when
	// the call ends, not when it began.
	ErrorInfo record(const std::string& call, const std::atomic<int>& result) {
		{
			// The inner scope releases the mutex before the throw. The command is stored by then,
			// so commands() also shows calls that failed.
			std::lock_guard<std::mutex> lock(mutex_);
			commands_.push_back(call);
		}
		throwIfTold();
		return ErrorInfo(result.load());
	}

	std::string id_;
	std::mutex mutex_;
	std::vector<std::string> commands_;
	std::string name_ = "door";
};

struct LoginCall {
	std::string address;
	int32_t port = 0;
	std::string user;
	std::string password;
	uint32_t timeoutMs = 0;
};

// One object carries both interfaces, so the login state and the doors a test sets belong to the
// same service.
class FakeService : public Kvo::ThirdParty_Abstract::ThirdPartyService, public Kvo::ThirdParty_Abstract::ThirdPartyDoorService {
public:
	std::atomic<bool> online{false};
	// Whether a successful login makes it online.
	std::atomic<bool> onlineAfterLogin{true};
	std::atomic<int> loginResult{0};
	// A login that throws (after it was recorded), as a faulty plug-in might.
	std::atomic<bool> loginThrows{false};
	std::atomic<int> onlineCalls{0};

	std::vector<LoginCall> logins() {
		std::lock_guard<std::mutex> lock(mutex_);
		return logins_;
	}
	size_t loginCount() { return logins().size(); }
	// Replaces the whole map; doors missing from the new one are gone from the next getDoors().
	void setDoors(const DoorMap& doors) {
		std::lock_guard<std::mutex> lock(mutex_);
		doors_ = doors;
	}

	bool isOnline() override {
		onlineCalls.fetch_add(1);
		return online.load();
	}
	ErrorInfo login(const std::string& address, int32_t port, const std::string& user, const std::string& password,
					uint32_t timeoutMs) override {
		{
			std::lock_guard<std::mutex> lock(mutex_);
			logins_.push_back(LoginCall{address, port, user, password, timeoutMs});
		}
		// The throw comes before the result is read and before online is touched, so a throwing
		// login leaves the online state alone.
		if (loginThrows) throw std::runtime_error("login of " + address + " fell over");
		ErrorInfo result(loginResult.load());
		// An ErrorInfo tests true when it holds an error, so !result means success. With
		// loginResult 0 and onlineAfterLogin set the service goes online; with -21 online keeps
		// its value, even if that was true.
		if (!result && onlineAfterLogin) online = true;
		return result;
	}
	DoorMap getDoors() override {
		std::lock_guard<std::mutex> lock(mutex_);
		return doors_;
	}

private:
	std::mutex mutex_;
	std::vector<LoginCall> logins_;
	DoorMap doors_;
};

// Remembers the service it made last, so a test can reach the object that the code under test is
// using.
class FakeFactory : public Kvo::ThirdParty_Abstract::ThirdPartyFactory {
public:
	std::atomic<int> creates{0};
	std::shared_ptr<FakeService> last() {
		std::lock_guard<std::mutex> lock(mutex_);
		return last_;
	}

	std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyService> create(int32_t type) override {
		// Counted before the type is checked, so refused requests count too.
		creates.fetch_add(1);
		// Type 2 is the one type served. Another type gets null and leaves last_ pointing at the
		// earlier service.
		if (type != 2) return nullptr;
		std::lock_guard<std::mutex> lock(mutex_);
		// Sharing ownership keeps the service alive for the test after its user has dropped it,
		// until the next create() replaces it.
		last_ = std::make_shared<FakeService>();
		return last_;
	}

private:
	std::mutex mutex_;
	std::shared_ptr<FakeService> last_;
};

}  // namespace ExtegraTest
