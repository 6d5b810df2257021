/*
 * Answers version queries and runs package installs for one client connection, handing each result
 * back through a callback. Calls that take a callback only queue work: the callback later runs on
 * the request's own worker thread, and a returned success means no more than that the work was
 * accepted. The package lookup is the exception and runs on the caller's thread. Settings from
 * start sit behind one mutex and the job queue behind another. Stopping is final, since the worker
 * never leaves its stopped state.
 */
#include "KvoUpdate/IVersionRequest.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "KvoSDK/KvoSdkTopics.h"
#include "Package.h"
#include "Protocol/ZLServerInfo.h"
#include "ZLMQ/Connection.h"
#include "ZLMQ/Message.h"
#include "ZLMQ/ZLMQConnectionClient.h"

namespace Zelmora {
namespace KvoUpdate {

using Public::Plinth::ErrorInfo;

namespace {

const int serverVersionTimeoutMs = 5000;

// One worker thread per request: every callback runs there, one at a time, in order.
struct Worker {
	std::mutex mutex;
	std::condition_variable wake;
	std::deque<std::function<void()>> jobs;
	std::thread thread;
	bool stopped = false;
	bool running = false;

	// The thread starts with the first job, so a request that never queues anything costs none.
	// After stop, a job is dropped without being run.
	void post(const std::shared_ptr<Worker>& self, std::function<void()> job) {
		std::lock_guard<std::mutex> lock(mutex);
		if (stopped) return;
		jobs.push_back(std::move(job));
		if (!running) {
			running = true;
			// The thread holds its own reference, so the mutex and queue outlive the request when
			// stop has to detach.
			thread = std::thread([self]() { self->loop(); });
		}
		wake.notify_one();
	}

	void loop() {
		std::unique_lock<std::mutex> lock(mutex);
		for (;;) {
			wake.wait(lock, [this]() { return stopped || !jobs.empty(); });
			// Checked before the queue, so stop wins over waiting jobs.
			if (stopped) return;
			std::function<void()> job = std::move(jobs.front());
			jobs.pop_front();
			// The job runs unlocked because it may itself post or stop, and either would deadlock
			// on this mutex.
			lock.unlock();
			job();
			lock.lock();
		}
	}

	void stop() {
		std::thread ending;
		{
			std::lock_guard<std::mutex> lock(mutex);
			stopped = true;
			jobs.clear();
			// Taking the thread out under the lock leaves a second stop with nothing to join. The
			// join must happen unlocked, as the loop needs the mutex to see the flag.
			ending.swap(thread);
		}
		wake.notify_all();
		if (!ending.joinable()) return;
		// Called from a callback: that callback is the one running; it ends by itself.
		if (ending.get_id() == std::this_thread::get_id())
			ending.detach();
		else
			ending.join();
	}

	bool isStopped() {
		std::lock_guard<std::mutex> lock(mutex);
		return stopped;
	}
};

class VersionRequest : public IVersionRequest {
public:
	VersionRequest(const std::shared_ptr<MQ::ZLMQConnectionClient>& client, int versionType)
		: client_(client), versionType_(versionType), worker_(std::make_shared<Worker>()) {}
	~VersionRequest() override { stop(); }

	ErrorInfo start(const IVersion::Version& ownVersion, const RestartCallback& restart, const StopCallback& stop,
					const std::string& cacheFolder) override {
		if (worker_->isStopped()) return ErrorInfo(-1, "the version request is stopped");
		std::lock_guard<std::mutex> lock(mutex_);
		ownVersion_ = ownVersion;
		restart_ = restart;
		stop_ = stop;
		cacheFolder_ = cacheFolder;
		return ErrorInfo();
	}

	ErrorInfo stop() override {
		// Must come before taking mutex_: a callback still running may call getPackage, which
		// locks it, and the join would then never end.
		worker_->stop();
		std::lock_guard<std::mutex> lock(mutex_);
		restart_ = RestartCallback();
		stop_ = StopCallback();
		return ErrorInfo();
	}

	ErrorInfo requestServerVersion(const VersionCallback& done) override {
		if (worker_->isStopped()) return ErrorInfo(-1, "the version request is stopped");
		std::shared_ptr<Worker> worker = worker_;
		std::shared_ptr<MQ::Connection> connection = client_ ? client_->connection() : std::shared_ptr<MQ::Connection>();
		if (!connection) {
			// A missing connection is reported through the callback, like a failed response, not
			// through the return value.
			worker->post(worker, [done]() {
				done(std::string(), ErrorInfo(MQ::MQError_NotConnected, "no connection to the server"), true);
			});
			return ErrorInfo();
		}
		// A weak reference keeps a pending response from holding the worker alive; one that
		// arrives after the worker is gone is ignored.
		std::weak_ptr<Worker> weakWorker = worker;
		connection->pushMessageRequest(
			Kvo::Topics::serverInfo, nullptr, nullptr, MQ::ZLProtoMessageLevel_Normal,
			MQ::Connection::ResponseCallback([weakWorker, done](const std::shared_ptr<MQ::Message>& response) {
				std::shared_ptr<Worker> alive = weakWorker.lock();
				if (!alive) return;
				ErrorInfo result = response->errorInfo();
				std::string text;
				// An ErrorInfo tests true when it holds an error, so the body is parsed only for a
				// successful response.
				if (!result) {
					ZLServerInfo info;
					if (response->parseBody(&info, false))
						text = info.node.detail.version;
					else
						result = ErrorInfo(-1, "the server's record does not parse");
				}
				alive->post(alive, [done, text, result]() { done(text, result, true); });
			}),
			serverVersionTimeoutMs);
		return ErrorInfo();
	}

	// Ignores the three unnamed numbers. Returns null until start has supplied a cache folder; the
	// folder is copied so that the disk search runs without the lock.
	std::shared_ptr<IPackage> getPackage(int systemType, int systemBits, int, int, int,
										 const IVersion::Version& version) override {
		std::string folder;
		{
			std::lock_guard<std::mutex> lock(mutex_);
			folder = cacheFolder_;
		}
		if (folder.empty()) return std::shared_ptr<IPackage>();
		return detail::findPackage(folder, systemType, systemBits, version);
	}

	// An install already running is finished before stop returns, unless stop is called from a
	// callback; one still queued is discarded and its callback never runs.
	ErrorInfo switchVersion(const std::shared_ptr<IPackage>& package, const std::string& targetFolder,
							const SwitchCallback& done) override {
		if (worker_->isStopped()) return ErrorInfo(-1, "the version request is stopped");
		std::shared_ptr<Worker> worker = worker_;
		worker->post(worker, [package, targetFolder, done]() {
			if (!package) {
				done(ErrorInfo(UpdateError_NoPackage, "no installation package"));
				return;
			}
			done(detail::installPackage(*package, targetFolder));
		});
		return ErrorInfo();
	}

private:
	std::shared_ptr<MQ::ZLMQConnectionClient> client_;
	int versionType_;
	std::shared_ptr<Worker> worker_;
	// Guards the fields below it; client_ and worker_ are set only in the constructor and read
	// without it.
	std::mutex mutex_;
	IVersion::Version ownVersion_;
	RestartCallback restart_;
	StopCallback stop_;
	std::string cacheFolder_;
};

}  // namespace

std::shared_ptr<IVersionRequest> IVersionRequest::allocVersionRequest(
	const std::shared_ptr<MQ::ZLMQConnectionClient>& client, int versionType) {
	return std::make_shared<VersionRequest>(client, versionType);
}

}  // namespace KvoUpdate
}  // namespace Zelmora
