// The updater of the client: registers the running client (its version, a cache folder
// of installation packages and the hooks that stop and restart it), asks the server for
// its version over the client's message-queue connection, finds installation packages in
// the cache folder and installs one into a folder. Callbacks run on the request's own
// worker thread, never on the caller's; none runs once stop() has returned.
#pragma once

#include <memory>
#include <string>

#include "Base/Function.h"
#include "KvoUpdate/IVersion.h"
#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace MQ {
class ZLMQConnectionClient;
}

namespace KvoUpdate {

// Results of a version switch.
enum UpdateErrorCode {
	UpdateError_PackageFormat = -302,    // the manifest is missing, malformed, or names a path outside the target
	UpdateError_NotSetupPackage = -308,  // the manifest is not one of this product's packages
	UpdateError_VersionExists = -415,    // the target folder holds that version already
	UpdateError_NoPackage = -416,        // no package for that system and version
	UpdateError_VersionMismatch = -428,  // the package is not of the version it was found for
	UpdateError_PackageDamaged = -606,   // a file of the package is missing or its digest differs
};

// One installation package found in the cache folder. Immutable.
class IPackage {
public:
	virtual ~IPackage() {}
	virtual IVersion::Version version() const = 0;
	virtual int systemType() const = 0;
	virtual int systemBits() const = 0;
	// The package's folder (holding package.json and the files it lists).
	virtual std::string folder() const = 0;
};

class IVersionRequest {
public:
	// Asked after an update: the program (and its arguments) that brings the client back.
	typedef Public::Plinth::Function<bool (*)(const std::string&, std::string&, std::string&)> RestartCallback;
	// Asked before an update: stop the client; true when it may go on.
	typedef Public::Plinth::Function<bool (*)()> StopCallback;
	// (version text, result, final): only the final call carries the answer.
	typedef Public::Plinth::Function<void (*)(const std::string&, const Public::Plinth::ErrorInfo&, bool)> VersionCallback;
	typedef Public::Plinth::Function<void (*)(const Public::Plinth::ErrorInfo&)> SwitchCallback;

	// A request over client (may be null: version requests then fail); versionType is
	// kept and not interpreted (one kind of version here). Never null.
	static std::shared_ptr<IVersionRequest> allocVersionRequest(const std::shared_ptr<MQ::ZLMQConnectionClient>& client,
																int versionType);

	virtual ~IVersionRequest() {}

	// Registers the running client; the hooks are kept until stop (this stand-in has no
	// installer process of its own that could outlive the client, so it never calls them).
	virtual Public::Plinth::ErrorInfo start(const IVersion::Version& ownVersion, const RestartCallback& restart,
											const StopCallback& stop, const std::string& cacheFolder) = 0;
	// Drops the hooks and pending callbacks and waits for a running one (unless called
	// from it). Later requests fail at once with code -1.
	virtual Public::Plinth::ErrorInfo stop() = 0;

	// Asks the server for its version; done(text, result, true) follows once.
	virtual Public::Plinth::ErrorInfo requestServerVersion(const VersionCallback& done) = 0;
	// The package of the cache folder for that system type, word size and version; empty
	// when there is none. The three numbers in between are accepted and not used.
	virtual std::shared_ptr<IPackage> getPackage(int systemType, int systemBits, int unused1, int unused2, int unused3,
												 const IVersion::Version& version) = 0;
	// Checks the package and installs its files into targetFolder (created when missing);
	// done(result) follows once, code 0 or an UpdateErrorCode or the file system's error.
	virtual Public::Plinth::ErrorInfo switchVersion(const std::shared_ptr<IPackage>& package,
													const std::string& targetFolder, const SwitchCallback& done) = 0;
};

}  // namespace KvoUpdate
}  // namespace Zelmora
