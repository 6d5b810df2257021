/*
 * Drives a list of modules through their life cycle, with a stage that decides which step is
 * allowed next. Setup steps walk the list forwards and teardown walks it backwards, so a module is
 * torn down before those added ahead of it. Each step holds the mutex while it calls into the
 * modules, so a module must not call a locking method of the manager from inside its own step.
 */
#include "Modbridge/Module_Manager.h"

namespace Zelmora {
namespace Module {

using Public::Plinth::ErrorInfo;

namespace {

// Keeps the original error code and only extends the text, as in "start of module A failed: ...".
ErrorInfo named(const std::string& step, const std::string& module, const ErrorInfo& error) {
	return ErrorInfo(error.errorCode(), step + " of module " + module + " failed: " + error.errorMessage());
}

}  // namespace

Module_Manager::Module_Manager() : configure_(std::make_shared<Configure>()) {}

Module_Manager::~Module_Manager() {
	std::lock_guard<std::mutex> lock(mutex_);
	uninitLocked();
}

std::shared_ptr<Configure> Module_Manager::configure() { return configure_; }

ErrorInfo Module_Manager::addModule(const std::string& name, const std::shared_ptr<IModule>& module) {
	if (!module) return ErrorInfo(Public::Plinth::Error_Code_Fail, "module " + name + " is null");
	std::lock_guard<std::mutex> lock(mutex_);
	if (stage_ != Stage::Added)
		return ErrorInfo(Public::Plinth::Error_Code_Fail, "module " + name + " added after init");
	for (const Entry& entry : modules_)
		if (entry.name == name) return ErrorInfo(Public::Plinth::Error_Code_Fail, "module " + name + " added twice");
	modules_.push_back(Entry{name, module});
	return ErrorInfo();
}

ErrorInfo Module_Manager::init() {
	std::lock_guard<std::mutex> lock(mutex_);
	if (stage_ != Stage::Added) return ErrorInfo(Public::Plinth::Error_Code_Fail, "the modules are initialised already");
	const ModuleParam& param = configure_->param();
	for (size_t i = 0; i < modules_.size(); ++i) {
		ErrorInfo result = modules_[i].module->init(param);
		if (!result) continue;
		// Here i counts the modules already initialised: if the third fails, i is 2 and modules 1
		// and 0 are undone, but not the failing one. The stage stays Added, so init can be tried
		// again with the same list.
		for (size_t done = i; done > 0; --done) modules_[done - 1].module->uninit();
		return named("init", modules_[i].name, result);
	}
	stage_ = Stage::Initialised;
	return ErrorInfo();
}

ErrorInfo Module_Manager::start() {
	std::lock_guard<std::mutex> lock(mutex_);
	// A repeated start succeeds without touching the modules.
	if (stage_ == Stage::Started) return ErrorInfo();
	if (stage_ != Stage::Initialised) return ErrorInfo(Public::Plinth::Error_Code_Fail, "start before init");
	for (size_t i = 0; i < modules_.size(); ++i) {
		ErrorInfo result = modules_[i].module->start();
		if (!result) continue;
		// The stage stays Initialised, so a later uninit still reaches every module, including the
		// one that failed to start.
		for (size_t done = i; done > 0; --done) modules_[done - 1].module->stop();
		return named("start", modules_[i].name, result);
	}
	stage_ = Stage::Started;
	return ErrorInfo();
}

ErrorInfo Module_Manager::stop() {
	std::lock_guard<std::mutex> lock(mutex_);
	return stopLocked();
}

ErrorInfo Module_Manager::uninit() {
	std::lock_guard<std::mutex> lock(mutex_);
	return uninitLocked();
}

std::vector<std::string> Module_Manager::moduleNames() const {
	std::lock_guard<std::mutex> lock(mutex_);
	std::vector<std::string> names;
	for (const Entry& entry : modules_) names.push_back(entry.name);
	return names;
}

// The caller must hold mutex_. It is not recursive, which is why uninitLocked uses this and not
// stop.
ErrorInfo Module_Manager::stopLocked() {
	if (stage_ != Stage::Started) return ErrorInfo();
	ErrorInfo first;
	for (size_t i = modules_.size(); i > 0; --i) {
		ErrorInfo result = modules_[i - 1].module->stop();
		if (result && !first) first = named("stop", modules_[i - 1].name, result);
	}
	// Set even after an error, so a module that fails to stop cannot block uninit.
	stage_ = Stage::Initialised;
	return first;
}

ErrorInfo Module_Manager::uninitLocked() {
	// Turns Started into Initialised, so the check below covers both stages. Modules that were
	// only added are released without uninit. A stop error takes precedence over later uninit
	// errors.
	ErrorInfo first = stopLocked();
	if (stage_ == Stage::Initialised) {
		for (size_t i = modules_.size(); i > 0; --i) {
			ErrorInfo result = modules_[i - 1].module->uninit();
			if (result && !first) first = named("uninit", modules_[i - 1].name, result);
		}
	}
	// The host releases each module before its library; no reference may stay here.
	modules_.clear();
	// Back at the first stage, the manager can be filled and initialised again.
	stage_ = Stage::Added;
	return first;
}

}  // namespace Module
}  // namespace Zelmora
