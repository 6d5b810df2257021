// Appends one JSON line per received request to a file: topic, sender, time-out,
// level and body. Lines are complete on disk when record returns; any thread.
#pragma once

#include "ZLMQ/Message.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace CentralSim {

class RequestRecorder {
public:
	RequestRecorder() {}
	~RequestRecorder();
	RequestRecorder(const RequestRecorder&) = delete;
	RequestRecorder& operator=(const RequestRecorder&) = delete;

	bool open(const std::string& path, std::string& error);
	void record(const Zelmora::MQ::Message& request);

private:
	std::mutex mutex_;
	std::FILE* file_ = nullptr;
};

}  // namespace CentralSim
