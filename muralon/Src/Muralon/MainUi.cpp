/*
 * Runs a display process from its command line to the end of its event loop. It sets up Qt and the
 * client library, loads skin and language, proves that OpenGL works and fetches the create record
 * from the screen segment named by the second argument. Only then does it build the App, which
 * owns the wall window, and enter the loop. The order matters: Qt attributes come before the
 * application object, the basic objects before their users, and the record before everything that
 * needs the screen id. Failures after the client library is set up uninitialise it and return -1.
 */
#include "Muralon/MainUi.h"

#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QResource>
#include <QSharedMemory>
#include <QStringList>
#include <QTextCodec>

#include "DexCommon/Application.h"
#include "DexCommon/AuxGlobalSignalObject.h"
#include "DexCommon/ClientCommFun.h"
#include "DexCommon/ClientConfig.h"
#include "DexCommon/GeneralLanguage.h"
#include "DexCommon/KvoTranslator.h"
#include "DexCommon/ObjectManager.h"
#include "DexCommon/ServiceManager.h"
#include "DexCommWidgetPane/kvoMessageBox.h"
#include "Muralon/App.h"
#include "Muralon/ClientBasics.h"
#include "Muralon/ClientMappings.h"
#include "Plinth/CoreDump.h"
#include "Plinth/OEMInfo.h"
#include "Plinth/PlinthSystem.h"
#include "Plinth/Value.h"
#include "Protocol/ZLPacket.h"
#include "ZLPlayer/ZLPlayer.h"

using namespace Zelmora::Protocol;

namespace {

bool sameText(const char* argument, const char* word) { return QString::fromLocal8Bit(argument).compare(word, Qt::CaseInsensitive) == 0; }

void addBasic(const char* key, IObject* object) {
	if (!ObjectManager::instance()->addBasicObject(QString::fromLatin1(key), object)) delete object;
}

// Has no parent window, since it reports start-up failures that come before the wall window
// exists.
void showError(const QString& text) {
	kvoMessageBox::error(nullptr, text, 1, QString(), QString::fromLatin1(kvoMessageBox::defuleDoNotAskMeTips), false);
}

}  // namespace

UiOptions parseUiOptions(int argc, char** argv) {
	UiOptions options;
	// Positions 0 to 2 hold the program, the role and the screen key.
	for (int i = 3; i < argc; ++i) {
		if (sameText(argv[i], "recover")) {
			options.recover = true;
		} else if (sameText(argv[i], "martrixid") && i + 1 < argc) {
			options.matrixId = argv[i + 1];
			// Steps over the value so that it is not read as an option too: "martrixid recover"
			// sets matrixId to "recover" and leaves the recover flag false.
			++i;
		}
	}
	return options;
}

int main_ui(int argc, char** argv) {
	// Runtime error reports already go to standard error here; Windows needed telling.
	if (argc < 3) {
		std::printf("parameter error!\n");
		std::fflush(stdout);
		return -1;
	}
	Zelmora::Player::ZLPlayer::setAttribute(0, Public::Plinth::Value(true));
	UiOptions options = parseUiOptions(argc, argv);

	// Qt takes the scaling, rounding and OpenGL attributes into account while the application
	// object is constructed, so they all have to be set before that point.
	QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
	QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
	QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
	// Windows 7 needed Direct3D 11 named for its OpenGL ES layer; nothing to choose here.
	// On X11 Qt keeps the desktop OpenGL of the display whatever OpenGL ES asks.
	QCoreApplication::setAttribute(Qt::AA_UseOpenGLES, true);
	QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);

	addBasic("ClientCommFun", new ClientCommFun());
	addBasic("AuxGlobalSignalObject", new AuxGlobalSignalObject());

	// Qt gets an empty argument list and so does not interpret the role, key or options. The array
	// is declared before the application object because Qt needs argv to outlive it.
	char* noArguments[] = {nullptr};
	std::shared_ptr<Application> application = std::make_shared<Application>(0, noArguments);
	// The installation folder first, as on Windows, where Qt's plugins are deployed
	// beside the program; Qt's own plugin folder holds them on this platform.
	QCoreApplication::setLibraryPaths(
		QStringList() << QCoreApplication::applicationDirPath() << QLibraryInfo::location(QLibraryInfo::PluginsPath));

	Zelmora::Muralon::initClientBasics();
	Public::Plinth::CoreDump::audoCoreDump(ClientConfig::getClientOutputPath().toStdString() + "/Crash", std::string());
	QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF8"));

	// Comes first because the path of the skin resource is built from it.
	ClientConfig::setAppWorkPath(QCoreApplication::applicationDirPath());
	QResource::registerResource(ClientConfig::getAppWorkPath() + "skin.rcc", QString());
	ClientConfig::loadAllQss();
	ClientConfig::loadFont();

	GeneralLanguage* language =
		dynamic_cast<GeneralLanguage*>(ObjectManager::instance()->getBasicObject(QStringLiteral("GeneralLanguage")));
	if (language != nullptr) {
		language->switchLanguageByIndex(0);
		// Installed before the checks below, so that the texts of their error messages already
		// pass through the translator.
		QCoreApplication::installTranslator(new KvoTranslator(language));
	}

	{
		// A trial context, dropped at the end of the block; it only shows whether the display can
		// provide OpenGL before any window depends on it.
		std::unique_ptr<QOpenGLContext> context(new QOpenGLContext());
		if (!context->create()) {
			showError(QObject::tr(
				"OpenGL is not supported on this computer.\nPlease check if the video card driver is installed"));
			ObjectManager::instance()->unInitAll();
			return -1;
		}
	}

	ZLProtoMuralonCreateInfo createInfo;
	{
		QSharedMemory segment;
		// The key has to be set in the same way as by the creator, or attach would look for a
		// different object. Attaching never creates the segment, so it fails when no process holds
		// it.
		Zelmora::Muralon::setMappingKey(segment, Zelmora::Muralon::screenSegmentName(argv[2]));
		if (!segment.attach(QSharedMemory::ReadWrite)) {
			ObjectManager::instance()->unInitAll();
			return -1;
		}
		std::string payload;
		// A length word that reaches past the segment is as unreadable as a bad record.
		bool readable = Zelmora::Muralon::readScreenSegmentPayload(segment, payload);
		// The parser runs only when the length word was valid; a bad length and a bad record end
		// in the same message.
		if (!readable || !ZLPacket::parseFromString(payload, &createInfo, true)) {
			segment.detach();
			showError(QObject::tr("Protocol Error!"));
			ObjectManager::instance()->unInitAll();
			return -1;
		}
		// The payload was copied out and decoded into createInfo, so the segment is no longer
		// needed.
		segment.detach();
	}

	ServiceManager* services =
		dynamic_cast<ServiceManager*>(ObjectManager::instance()->getBasicObject(QStringLiteral("ServiceManager")));
	// The source is identified by the screen id, so it can start only after the record has been
	// read.
	if (services != nullptr)
		services->initSdkSource(Zelmora::Kvo::KvoProtoZLMQRoleType(3), createInfo.virtualScreen.config.id);

	std::string serviceName = Public::Plinth::OEMInfo::getOemInfo().productName + " Muralon";

	std::shared_ptr<App> app = std::make_shared<App>(createInfo, serviceName);
	// The result is not tested: even when the command topic cannot be subscribed, the window and
	// the login remain and the event loop runs.
	app->start(options.recover, options.matrixId);

	int exitCode = QApplication::exec();

	if (services != nullptr) services->releaseSdkSource();
	Public::Plinth::PlinthSystem::uninit();
	ObjectManager::instance()->unInitAll();
	// The App holds the wall window and the dialog, and Qt needs widgets destroyed while the
	// application object still exists, so that one goes last.
	app.reset();
	application.reset();
	return exitCode;
}
