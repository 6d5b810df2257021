// Result of nearly every operation: a code (0 success, the system's own codes
// negative) and a message. A copyable value.
#pragma once

#include <string>

namespace Public {
namespace Plinth {

enum ErrorCode : int {
	Error_Code_Success = 0,
	Error_Code_Fail = -1,
};

class ErrorInfo {
public:
	ErrorInfo(ErrorCode code = Error_Code_Success, const std::string& message = std::string())
		: code_(code), message_(message) {}
	ErrorInfo(int code, const std::string& message = std::string())
		: code_(static_cast<ErrorCode>(code)), message_(message) {}

	// The last operating-system error of the calling thread (errno here), kept as
	// the native number and named in the message.
	static ErrorInfo getLastError();
	// The given native error number with the operation that failed.
	static ErrorInfo fromNative(int nativeError, const std::string& operation);

	// True on failure.
	explicit operator bool() const { return code_ != Error_Code_Success; }
	bool error() const { return code_ != Error_Code_Success; }
	bool operator!() const { return code_ == Error_Code_Success; }

	ErrorCode errorCode() const { return code_; }
	const std::string& errorMessage() const { return message_; }
	int nativeError() const { return native_; }

private:
	ErrorCode code_;
	std::string message_;
	int native_ = 0;
};

}  // namespace Plinth
}  // namespace Public
