// Basic object "ServiceManager": the client's queue identity and its login to the
// central server. The login keeps trying after a failure or a lost connection and
// reports every attempt to its callback on the GUI thread (this object's thread),
// never inside doLoginService. After each successful login, and whenever the server
// announces a change, it fetches the wall details (again after a failure) and emits
// signalMuralonChanged (from an SDK thread). A server that no longer knows the login
// counts as a lost connection. The password is kept in memory only and never logged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QMetaType>
#include <QObject>

#include "Base/Function.h"
#include "DexCommon/IObject.h"
#include "DexCommon/KvoCommunicate.h"
#include "KvoSDK/ISystemObject.h"
#include "KvoSDK/kvoSDK.h"
#include "Plinth/ErrorInfo.h"
#include "Protocol/MuralonStructures.h"

Q_DECLARE_METATYPE(Zelmora::Protocol::ZLProtoMuralonDetails)

class ServiceManager : public QObject, public IObject {
	Q_OBJECT
public:
	enum OpenSystemType {
		OpenSystemType_Muralon = 1,  // a display process of a wall
	};
	typedef Public::Plinth::Function<void (*)(const Public::Plinth::ErrorInfo&,
											  const Zelmora::Protocol::ZLProtoLoginResponse&)>
		LoginCallback;

	explicit ServiceManager(QObject* parent = nullptr);
	// Releases the SDK.
	~ServiceManager() override;
	void unInit() override;

	// Sets the queue identity (role and name, e.g. 3 and the screen id) and creates
	// the SDK over the "sdk" folder of the client output path. Releases an earlier one.
	Public::Plinth::ErrorInfo initSdkSource(Zelmora::Kvo::KvoProtoZLMQRoleType role, const std::string& source);
	// Stops the login, closes the system and releases the SDK; waits for handlers
	// that are running. No callback and no signal follows. Safe to call twice.
	void releaseSdkSource();

	// Connects to the server's broker at address:port and logs userName in. The system
	// object exists when this returns; the result arrives through callback only. A
	// failure here (no SDK source, empty address) is also reported through callback.
	// userdata is kept as the login's tag and not owned. Replaces an earlier login.
	Public::Plinth::ErrorInfo doLoginService(const std::string& address, int port, const std::string& userName,
											 const std::string& password, const std::string& text, OpenSystemType type,
											 const LoginCallback& callback, KvoCommunicate* userdata);

	// The opened server system (castable to the SDK's system interfaces); null before
	// doLoginService and after releaseSdkSource.
	std::shared_ptr<Zelmora::Kvo::ISystemObject> getSystemObject() const;
	bool isLoggedIn() const;

	// Pause between two login attempts (default 3000 ms); also how long an attempt
	// waits for the broker. Settings apply from the next attempt.
	void setRetryIntervalMs(uint32_t intervalMs);

signals:
	void signalMuralonChanged(Zelmora::Protocol::ZLProtoMuralonDetails details);

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};
