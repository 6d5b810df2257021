#include "Plinth/PlinthSystem.h"

#include <cerrno>
#include <filesystem>

#include "Base/Log.h"
#include "CloseEvents.h"
#include "LogWriter.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/RuntimeFolder.h"
#include "RuntimeFolder_p.h"

namespace Public {
namespace Plinth {

bool PlinthSystem::init(const CloseEventCallback& onClose, void* param) { return CloseEvents::install(onClose, param); }

void PlinthSystem::uninit() {
	CloseEvents::uninstall();
	LogWriter::instance().stop(true);
}

bool PlinthSystem::startSaveLog(const std::string& name, const std::string& directory, int level,
								const std::string& prefix) {
	std::string folder = directory;
	if (folder.empty()) {
		// Resolved now, so that a later change of the current directory does not move the log.
		std::error_code error;
		std::filesystem::path current = std::filesystem::current_path(error);
		folder = (error ? std::filesystem::path(".") : current).string() + "/log";
	}
	while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
	if (!makeFolderTree(folder, false)) {
		ErrorInfo error = ErrorInfo::fromNative(errno, "create log folder " + folder);
		logPrint(LOG_Level_ERROR, "Plinth", "PlinthSystem::startSaveLog", __LINE__, "%s", error.errorMessage());
		return false;
	}
	// The name may come from a command line; it must stay a file name inside the folder.
	LogWriter::instance().startSaving(folder, runtimeFileName(name), level,
									  runtimeFileName(prefix.empty() ? std::string("log") : prefix));
	return true;
}

std::string PlinthSystem::getlogPath() { return LogWriter::instance().savingFolder(); }

}  // namespace Plinth
}  // namespace Public
