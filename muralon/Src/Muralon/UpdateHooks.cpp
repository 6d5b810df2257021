// The updater's side of the server connecter: its hooks and the installation.
#include "Muralon/UpdateHooks.h"

#include <QObject>

#include "Base/Log.h"
#include "DexCommon/ClientCommFun.h"
#include "DexCommon/ObjectManager.h"
#include "Muralon/ServiceController.h"
#include "Muralon/SystemConnecter.h"
#include "Muralon/SystemTray.h"
#include "Plinth/File.h"
#include "Plinth/Host.h"
#include "Plinth/Thread.h"

namespace Zelmora {
namespace Muralon {

using Public::Plinth::ErrorInfo;

namespace {

// Counted over one install. No wait follows the 30th request, so requests that keep failing add at
// most 29 * 100 ms = 2.9 s of sleep to their own time.
const int serverVersionTries = 30;
const uint32_t serverVersionRetryMs = 100;

// The dynamic_cast gives null both for an object that is not registered and for one of another
// type.
std::string newestClientPath() {
	ClientCommFun* common =
		dynamic_cast<ClientCommFun*>(ObjectManager::instance()->getBasicObject(QStringLiteral("ClientCommFun")));
	// The host registers no client-library objects; the folder is the same either way.
	if (common == nullptr) return ClientCommFun().newestClientPath().toStdString();
	return common->newestClientPath().toStdString();
}

}  // namespace

// A code without a case gives an empty string, so a caller needs the error's own message beside
// it; the switch callback in installStep logs both.
QString installationMessage(int code) {
	switch (code) {
	case KvoUpdate::UpdateError_PackageFormat:
		return QObject::tr("Installation package format error");
	case KvoUpdate::UpdateError_NotSetupPackage:
		return QObject::tr("The file is not [ Zelmora Kvo ] Setup Package");
	case KvoUpdate::UpdateError_VersionExists:
		return QObject::tr("The version already exists");
	case KvoUpdate::UpdateError_PackageDamaged:
		return QObject::tr("The installation package is damaged");
	case KvoUpdate::UpdateError_VersionMismatch:
		return QObject::tr("Version mismatch");
	default:
		return QString();
	}
}

// The restart command is this same executable with "/runservice"; the updater's own argument is
// not used.
bool SystemConnecter::onUpdaterRestart(const std::string&, std::string& program, std::string& arguments) {
	program = Public::Plinth::File::getExcutableFileName();
	arguments = "/runservice";
	return true;
}

// Answers true whatever the two stops return. Without a service controller only the tray is
// stopped.
bool SystemConnecter::onUpdaterStop() {
	// The service's stop ends this very host, perhaps before the tray is told.
	if (serviceController_) serviceController_->stopService();
	stopRunningTray();
	return true;
}

// Without a version request, done gets Error_Code_Fail before install returns. Otherwise the
// attempts begin with a fresh counter.
void SystemConnecter::install(const DoneCallback& done) {
	bool started = false;
	{
		std::lock_guard<std::mutex> lock(stateMutex_);
		started = versionRequest_ != nullptr;
	}
	if (!started) {
		done(ErrorInfo(Public::Plinth::Error_Code_Fail));
		return;
	}
	installStep(std::make_shared<int>(0), done);
}

// One attempt, which calls itself again from its own callback. The counter is shared by pointer so
// that it carries over from one callback to the next.
void SystemConnecter::installStep(const std::shared_ptr<int>& tries, const DoneCallback& done) {
	std::shared_ptr<KvoUpdate::IVersionRequest> request;
	{
		// Only the pointer is copied under the lock. The callback takes stateMutex_ again, so a
		// request answered during the call would deadlock if the lock were still held.
		std::lock_guard<std::mutex> lock(stateMutex_);
		request = versionRequest_;
	}
	if (!request) return;
	// A weak reference, so that a pending callback does not keep the connecter alive; if it is
	// gone by then, the callback returns without calling done.
	std::weak_ptr<SystemConnecter> self(shared_from_this());
	request->requestServerVersion(KvoUpdate::IVersionRequest::VersionCallback(
		[self, tries, done](const std::string&, const ErrorInfo& result, bool final) {
			if (!final) return;
			std::shared_ptr<SystemConnecter> connecter = self.lock();
			if (!connecter) return;
			++*tries;
			// A true ErrorInfo is an error. The 29th failure is still retried; the 30th falls
			// through and goes on to the switch. The sleep holds up the thread that delivers the
			// callback.
			if (result && *tries < serverVersionTries) {
				Public::Plinth::Thread::sleep(serverVersionRetryMs);
				connecter->installStep(tries, done);
				return;
			}
			// The version the connecter holds from its own check, whatever came back here.
			Public::Plinth::Version serverVersion = connecter->serverVersion();
			Public::Plinth::Version ownVersion;
			std::shared_ptr<KvoUpdate::IVersionRequest> request;
			{
				std::lock_guard<std::mutex> lock(connecter->stateMutex_);
				ownVersion = connecter->ownVersion_;
				request = connecter->versionRequest_;
			}
			if (!request) return;
			std::string target = Public::Plinth::File::getExcutableFileFullPath();
			// A server older than this client gets a folder named after its version: for a server
			// at 1.2 and a client at 1.3, the newest client path plus "/1.2/". With an equal or
			// newer server the target stays the running executable's path.
			if (serverVersion < ownVersion) target = newestClientPath() + "/" + serverVersion.toSimpleString() + "/";
			std::shared_ptr<KvoUpdate::IPackage> package =
				request->getPackage(Public::Plinth::Host::getSoftwareSystemType(),
									Public::Plinth::Host::getSoftwareSystemBits(), 0, 2, 0,
									KvoUpdate::IVersion::Version(serverVersion));
			if (!package) {
				Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__, "Zelmora::Muralon::SystemConnecter::install",
										 __LINE__, "Not Found Installation Package!");
				done(ErrorInfo(KvoUpdate::UpdateError_NoPackage));
				return;
			}
			request->switchVersion(package, target, KvoUpdate::IVersionRequest::SwitchCallback([done](const ErrorInfo& switched) {
				// On this path done is called for an error only; a successful switch ends without
				// a call.
				if (!switched) return;
				Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__,
										 "Zelmora::Muralon::SystemConnecter::install", __LINE__, "Version switch failed %s (%s)",
										 installationMessage(static_cast<int>(switched.errorCode())).toStdString(),
										 switched.errorMessage());
				done(switched);
			}));
		}));
}

}  // namespace Muralon
}  // namespace Zelmora
