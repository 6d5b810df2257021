/*
 * Turns a request into one line of JSON and appends it to the open file. The text is built before
 * the mutex is taken, so threads wait for each other only during the write. open() takes no lock
 * and therefore belongs before the first concurrent record().
 */
#include "RequestRecorder.h"

#include "BodyJson.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

namespace CentralSim {

RequestRecorder::~RequestRecorder() {
	if (file_ != nullptr) std::fclose(file_);
}

bool RequestRecorder::open(const std::string& path, std::string& error) {
	// Append mode keeps the lines of earlier runs.
	file_ = std::fopen(path.c_str(), "ab");
	if (file_ == nullptr) {
		error = "cannot open record file " + path + ": " + std::strerror(errno);
		return false;
	}
	return true;
}

void RequestRecorder::record(const Zelmora::MQ::Message& request) {
	nlohmann::json line = {
		{"topic", request.topic()},
		{"from", {{"role", static_cast<int>(request.from().role)}, {"name", request.from().name}}},
		{"timeoutMs", request.timeout()},
		{"level", static_cast<int>(request.level())},
		{"body", BodyJson::fromBytes(request.body())},
	};
	// Names are bytes: replace what is not UTF-8 rather than failing the line.
	std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
	std::lock_guard<std::mutex> lock(mutex_);
	if (file_ == nullptr) return;
	std::fwrite(text.data(), 1, text.size(), file_);
	// Flushing inside the lock hands the whole line to the system before another thread can add
	// its own.
	std::fflush(file_);
}

}  // namespace CentralSim
