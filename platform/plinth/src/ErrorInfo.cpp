/*
 * Turns errno values into ErrorInfo objects that keep the native number and its message; zero
 * gives a default ErrorInfo.
 */
#include "Plinth/ErrorInfo.h"

#include <cerrno>
#include <cstring>

namespace Public {
namespace Plinth {

ErrorInfo ErrorInfo::getLastError() {
	// Saved first, because building the string argument may change errno.
	int native = errno;
	return fromNative(native, "system call");
}

ErrorInfo ErrorInfo::fromNative(int nativeError, const std::string& operation) {
	if (nativeError == 0) return ErrorInfo();
	ErrorInfo info(Error_Code_Fail, operation + ": " + std::strerror(nativeError));
	info.native_ = nativeError;
	return info;
}

}  // namespace Plinth
}  // namespace Public
