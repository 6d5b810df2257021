// The log writer's outputs: an append-only file and standard error.
#pragma once

#include <string>

namespace Public {
namespace Plinth {

class LogFile {
public:
	LogFile() {}
	~LogFile() { close(); }
	LogFile(const LogFile&) = delete;
	LogFile& operator=(const LogFile&) = delete;

	// Opens path for appending (created 0644, not inherited by child processes); the
	// error text describes a failure.
	bool open(const std::string& path, std::string& error);
	void close();
	bool isOpen() const { return fd_ >= 0; }
	const std::string& path() const { return path_; }
	bool write(const std::string& bytes);

	static void writeStandardError(const std::string& bytes);
	// For the writer thread: a reader gone from standard error must not kill the process.
	static void prepareWriterThread();
	static int processId();

private:
	int fd_ = -1;
	std::string path_;
};

}  // namespace Plinth
}  // namespace Public
