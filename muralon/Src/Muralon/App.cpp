#include "Muralon/App.h"

#include <QString>

#include "Base/Guard.h"
#include "Base/SqlDB.h"
#include "DexCommon/ClientConfig.h"
#include "DexCommon/ObjectManager.h"
#include "DexCommon/ServiceManager.h"
#include "DexCommWidgetPane/SystemOfflineDialog.h"
#include "KvoSDK/ISystemManager.h"
#include "Muralon/Muralon.h"
#include "Plinth/File.h"
#include "Plinth/RuntimeFolder.h"
#include "ZLMQ/Connection.h"
#include "ZLMQ/ZLDispatcher.h"

using Public::Plinth::ErrorInfo;
using namespace Zelmora::Protocol;

namespace {

const char controlCommandTopic[] = "topic_muralon_controlcmd";
const int errorBadBody = -301;
const int restoreClientViewCommand = 202;

const char windowInfosScript[] =
	"drop table if exists WindowInfos;\r\ncreate table WindowInfos\r\n(\r\n\tId \t\t\t   \t\tchar(128) primary key  "
	"not null,\r\n\tValue\t\t\t\tBLOB\r\n);\r\n";
const char windowInfosTableQuery[] = "SELECT name FROM sqlite_master WHERE type='table' AND name='WindowInfos';";

// The longest file name, in bytes, of the file systems the client runs on, and what
// SQLite appends for the journal it keeps beside the database ("-journal").
const size_t fileNameMax = 255;
const size_t journalSuffix = 8;

// "mu_<id>.db" when the id can stand in a file name as it is; otherwise (a path
// separator, a NUL, a name too long for the file system, journal included) "mux_" and
// the id encoded as for the runtime folder. A literal name has '_' where an encoded one
// has 'x', so the two never meet.
std::string windowDatabaseName(const std::string& id) {
	std::string literal = "mu_" + id + ".db";
	bool asItIs = id.find('/') == std::string::npos && id.find('\0') == std::string::npos &&
				  literal.size() + journalSuffix <= fileNameMax;
	if (asItIs) return literal;
	return "mux_" + Public::Plinth::runtimeFileName(id) + ".db";
}

ServiceManager* serviceManager() {
	return dynamic_cast<ServiceManager*>(ObjectManager::instance()->getBasicObject(QStringLiteral("ServiceManager")));
}

}  // namespace

App::App(const ZLProtoMuralonCreateInfo& createInfo_, const std::string& serviceName_)
	: QObject(nullptr),
	  KvoCommunicate(nullptr),
	  createInfo(createInfo_),
	  firstLogin(true),
	  serviceName(serviceName_),
	  recover(false) {}

App::~App() {}

const std::string& App::screenId() const { return createInfo.virtualScreen.config.id; }

ErrorInfo App::start(bool recover_, const std::string& matrixId_) {
	recover = recover_;
	matrixId = matrixId_;
	// Without a database the wall neither saves nor restores layouts.
	openWindowDatabase();

	connect(this, &App::signalDoCommand, this, &App::onDoCommand, Qt::AutoConnection);
	ServiceManager* services = serviceManager();
	if (services != nullptr)
		connect(services, &ServiceManager::signalMuralonChanged, this, &App::onMuralonChanged, Qt::AutoConnection);

	wall.reset();
	wall = std::make_shared<Muralon>(windowDatabase, createInfo.virtualScreen, QString::fromStdString(serviceName), nullptr);

	if (services == nullptr) return ErrorInfo(Public::Plinth::Error_Code_Fail);
	// The display logs in on the fixed port, whatever port the record's server uses.
	services->doLoginService(createInfo.systemInfo.address, 8092, createInfo.systemInfo.userName,
							 createInfo.systemInfo.password, std::string(), ServiceManager::OpenSystemType(1),
							 ServiceManager::LoginCallback([this](const ErrorInfo& result, const ZLProtoLoginResponse& response) {
								 onLoginResult(result, response);
							 }),
							 this);

	std::shared_ptr<Zelmora::Kvo::ISystemManager> manager =
		std::dynamic_pointer_cast<Zelmora::Kvo::ISystemManager>(services->getSystemObject());
	if (!manager) return ErrorInfo(Public::Plinth::Error_Code_Fail);
	std::shared_ptr<Zelmora::MQ::ZLDispatcher> dispatcher;
	manager->getDispatcher(dispatcher);
	if (!dispatcher) return ErrorInfo(Public::Plinth::Error_Code_Fail);
	dispatcher->subscribe(controlCommandTopic, this, &App::onMQControlCmd);
	return ErrorInfo();
}

ErrorInfo App::stop() {
	wall.reset();
	return ErrorInfo();
}

ErrorInfo App::openWindowDatabase() {
	std::string folder = ClientConfig::getClientOutputPath().toStdString() + "/" + "db";
	if (!Public::Plinth::File::access(folder, 0)) Public::Plinth::File::makeDirectory(folder);
	std::string file = folder + "/" + windowDatabaseName(screenId());

	std::shared_ptr<Public::Plinth::SQLiteFileMemeroyShared> database =
		std::make_shared<Public::Plinth::SQLiteFileMemeroyShared>(file, std::string(), true, 1000,
																  Public::Plinth::CharsetEncoding(1));
	if (!database->connect()) return ErrorInfo(Public::Plinth::Error_Code_Fail);
	// Whether the file existed says nothing: connecting makes it, so a process ended
	// before the script (or a failed script) leaves a file without the table, which
	// would never save anything. A file whose table is there is left as it is; one
	// whose tables cannot be read is not touched either.
	std::shared_ptr<Public::Plinth::SqlDB_Recordset> tables =
		database->query(Public::Plinth::SqlDB_Sql(windowInfosTableQuery), true);
	if (!tables) return ErrorInfo(Public::Plinth::Error_Code_Fail);
	if (!tables->nextRow(50, 0) && !database->exec(Public::Plinth::SqlDB_Sql(windowInfosScript), nullptr))
		return ErrorInfo(Public::Plinth::Error_Code_Fail);
	windowDatabase = database;
	return ErrorInfo();
}

std::shared_ptr<Zelmora::MQ::Message> App::onMQControlCmd(const std::shared_ptr<Zelmora::MQ::Message>& request) {
	std::shared_ptr<ZLProtoVideoCommand> parsed = std::make_shared<ZLProtoVideoCommand>();
	if (!request->parseBody(parsed.get(), false)) return request->buildResponse(ErrorInfo(errorBadBody), nullptr);

	std::shared_ptr<MuralonCommand> command = std::make_shared<MuralonCommand>();
	command->request = request;
	command->command = *parsed;
	{
		Public::Plinth::Guard guard(&commandMutex);
		commands.push_back(command);
	}
	emit signalDoCommand();
	return std::shared_ptr<Zelmora::MQ::Message>();
}

namespace {

void answer(const App::MuralonCommand& command, const ErrorInfo& result, const std::shared_ptr<ZLPacket>& reply) {
	std::shared_ptr<Zelmora::MQ::Connection> connection = command.request->connection();
	if (!connection) return;
	connection->pushMessageResponse(command.request->buildResponse(result, reply.get()));
}

}  // namespace

void App::onDoCommand() {
	for (;;) {
		std::shared_ptr<MuralonCommand> command;
		std::list<std::shared_ptr<MuralonCommand>> superseded;
		commandMutex.enter();
		if (commands.empty()) {
			commandMutex.leave();
			return;
		}
		command = commands.front();
		commands.pop_front();
		// A run of adjacent whole-view restores shrinks to its last member.
		while (command->command.command == restoreClientViewCommand && !commands.empty() &&
			   commands.front()->command.command == restoreClientViewCommand) {
			commandMutex.leave();
			commandMutex.enter();
			superseded.push_back(command);
			command = commands.front();
			commands.pop_front();
		}
		commandMutex.leave();

		std::shared_ptr<ZLPacket> reply;
		ErrorInfo result = executeCommand(command->command, reply);
		answer(*command, result, reply);
		// A restore that a later one replaced is done once that one is: the wall shows
		// what both together would have left. Answered so that no sender waits in vain.
		for (const std::shared_ptr<MuralonCommand>& dropped : superseded) answer(*dropped, ErrorInfo(), nullptr);
	}
}
