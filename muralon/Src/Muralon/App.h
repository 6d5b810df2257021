// The controller of a display process: owns the wall window, the window database, the
// login state and the queue of wall commands. Wall commands arrive on message-queue
// threads (onMQControlCmd) and run on the GUI thread (onDoCommand), answered on the
// connection they came on. Everything else runs on the GUI thread.
#pragma once

#include <list>
#include <memory>
#include <string>

#include <QObject>

#include "DexCommon/KvoCommunicate.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/Mutex.h"
#include "Plinth/SQLite.h"
#include "Protocol/CommandStructures.h"
#include "Protocol/MuralonStructures.h"
#include "ZLMQ/Message.h"

class Muralon;
class SystemOfflineDialog;

class App : public QObject, public KvoCommunicate {
	Q_OBJECT
public:
	typedef Public::Plinth::ErrorInfo ErrorInfo;

	// One queued wall command: the request, answered on its connection, and its body.
	struct MuralonCommand {
		std::shared_ptr<Zelmora::MQ::Message> request;
		Zelmora::Protocol::ZLProtoVideoCommand command;
	};

	App(const Zelmora::Protocol::ZLProtoMuralonCreateInfo& createInfo, const std::string& serviceName);
	// Releases the members in reverse order; queued commands go unanswered.
	~App() override;

	// Opens the window database, creates the wall window, starts the login and
	// subscribes the wall-command topic: 0 once subscribed, -1 without system manager
	// or dispatcher (the window and the login stay).
	ErrorInfo start(bool recover, const std::string& matrixId);
	// Drops the wall window; 0.
	ErrorInfo stop();

	// Message-queue thread: -301 at once for a body that is no wall command; otherwise
	// queues it for the GUI thread and returns null (answered later).
	std::shared_ptr<Zelmora::MQ::Message> onMQControlCmd(const std::shared_ptr<Zelmora::MQ::Message>& request);
	// GUI thread: one wall command of the command table; reply set for 11 and 201 on success.
	ErrorInfo executeCommand(const Zelmora::Protocol::ZLProtoVideoCommand& command,
							 std::shared_ptr<Zelmora::Protocol::ZLPacket>& reply);

	// The window database of this screen; 0 when open (table made in a new file), else -1.
	ErrorInfo openWindowDatabase();

	// Login results and the offline dialog (GUI thread).
	void onLoginResult(const ErrorInfo& result, const Zelmora::Protocol::ZLProtoLoginResponse& response);
	void showOfflineDialog();
	void hideOfflineDialog();
	void applyMatrixLayout();

	// The wall window (empty before start); for tools and tests that look at it.
	std::shared_ptr<Muralon> wallWindow() const { return wall; }

signals:
	void signalDoCommand();

public slots:
	void onDoCommand();
	void onMuralonChanged(Zelmora::Protocol::ZLProtoMuralonDetails info);

private:
	const std::string& screenId() const;

	std::shared_ptr<Muralon> wall;
	Zelmora::Protocol::ZLProtoMuralonCreateInfo createInfo;
	std::shared_ptr<SystemOfflineDialog> offlineDialog;
	std::shared_ptr<Public::Plinth::SQLiteFileMemeroyShared> windowDatabase;
	bool firstLogin;
	std::string serviceName;
	Public::Plinth::Mutex commandMutex;
	std::list<std::shared_ptr<MuralonCommand>> commands;
	bool recover;
	std::string matrixId;
};
