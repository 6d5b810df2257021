/*
 * Runs one test environment around all tests of the program and offers helpers to drive widgets. A
 * static initializer registers the environment, whose SetUp makes a temporary folder and keeps its
 * path in the file-wide folderPath, from which clientFolder() derives its result. The polling
 * helpers run the Qt event loop on the calling thread. The builders fill protocol structures,
 * which request() encodes into a message, and answers pushed to a RecordingConnection are kept
 * under its mutex.
 */
#include "WidgetTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>

#include "DexCommon/AuxGlobalSignalObject.h"
#include "DexCommon/ClientDataBase.h"
#include "DexCommon/GeneralLanguage.h"
#include "DexCommon/KvoTranslator.h"
#include "DexCommon/ObjectManager.h"
#include "DexPlayWindowContainer/_PlayWindowContainer_OpenGL.h"
#include "MessageAccess.h"

using namespace Zelmora::Protocol;

namespace WidgetTest {

namespace {

// Empty until SetUp has made the folder, so clientFolder() called from a static initializer would
// give "/client".
std::string folderPath;

// Mesa unloads its GL driver when the X connection closes, before the leak check at
// exit: blocks that only the driver's own globals held then look leaked, from frames
// nobody can name. Held loaded, they stay reachable and its frames keep the name.
void keepGlDriversLoaded() {
	std::vector<std::string> drivers;
	dl_iterate_phdr(
		[](dl_phdr_info* info, size_t, void* out) {
			// The main program is listed with an empty name, which fails the suffix test below
			// just as a null one does.
			std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
			const std::string suffix = "_dri.so";
			// The size test comes first because the subtraction would wrap around for a path
			// shorter than the suffix.
			if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
				static_cast<std::vector<std::string>*>(out)->push_back(path);
			// Zero lets the walk go on to the next object; another value would end it.
			return 0;
		},
		&drivers);
	// RTLD_NOLOAD only adds the flag to the loaded object; its handle is kept on purpose.
	for (const std::string& path : drivers) ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

class WidgetEnvironment : public ::testing::Environment {
public:
	void SetUp() override {
		const char* base = std::getenv("TMPDIR");
		// An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X in place, so
		// pattern holds the real path afterwards.
		std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/muralonwidget.XXXXXX";
		ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
		folderPath = pattern;
		std::filesystem::create_directories(folderPath + "/client");
		std::filesystem::create_directories(folderPath + "/run");
		::setenv("ZL_CLIENT_DIR", (folderPath + "/client").c_str(), 1);
		::setenv("ZL_RUNTIME_DIR", (folderPath + "/run").c_str(), 1);
		// QApplication refers to argc and argv for its whole life, so they are static and not
		// locals of SetUp.
		static int argc = 1;
		static char name[] = "muralon_widget_test";
		static char* argv[] = {name, nullptr};
		application = new QApplication(argc, argv);
		GeneralLanguage* language = new GeneralLanguage();
		ObjectManager::instance()->addBasicObject("GeneralLanguage", language);
		ObjectManager::instance()->addBasicObject("AuxGlobalSignalObject", new AuxGlobalSignalObject());
		ObjectManager::instance()->addBasicObject("ClientDataBase", new ClientDataBase());
		ObjectManager::instance()->initBasics();
		QCoreApplication::installTranslator(new KvoTranslator(language));
	}
	void TearDown() override {
		// Runs first, while the driver is still mapped: RTLD_NOLOAD finds nothing once the library
		// is unloaded.
		keepGlDriversLoaded();
		ObjectManager::instance()->unInitAll();
		delete application;
		application = nullptr;
		// With an error code argument a failed cleanup does not throw out of TearDown.
		std::error_code ignored;
		std::filesystem::remove_all(folderPath, ignored);
	}

private:
	QApplication* application = nullptr;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment());

}  // namespace

std::string clientFolder() { return folderPath + "/client"; }

// The condition is tested before the deadline, so one that already holds gives true even with a
// timeout of 0. The 10 ms limit on each pass brings both tests round again while events keep
// coming.
bool processUntil(const std::function<bool()>& condition, int timeoutMs) {
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (!condition()) {
		if (std::chrono::steady_clock::now() >= deadline) return false;
		QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
	}
	return true;
}

void processFor(int periodMs) {
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs);
	while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Null for a null widget as well as for a widget of another type.
_PlayWindowContainer_OpenGL* containerOf(QWidget* widget) { return dynamic_cast<_PlayWindowContainer_OpenGL*>(widget); }

ZLProtoRect rect(int left, int top, int right, int bottom) {
	ZLProtoRect result;
	result.left = left;
	result.top = top;
	result.right = right;
	result.bottom = bottom;
	return result;
}

// Monitors keep the order of areas; an empty list gives a screen without monitors.
ZLProtoMuralonVirtualScreen screen(const std::string& id, const std::string& name, const std::vector<ZLProtoRect>& areas) {
	ZLProtoMuralonVirtualScreen result;
	result.config.id = id;
	result.config.name = name;
	for (const ZLProtoRect& area : areas) {
		ZLProtoVirtualScreenMonitor monitor;
		monitor.area = area;
		result.config.monitors.push_back(monitor);
	}
	return result;
}

ZLProtoLayoutNodeSource liveSource(int64_t camera) {
	ZLProtoLayoutNodeSource source;
	source.type = ZLProtoLayoutNodeSourceType_Live;
	source.camera.cameraId.id = camera;
	return source;
}

ZLProtoLayoutNodeSource typedSource(int32_t type, const std::string& stringId) {
	ZLProtoLayoutNodeSource source;
	source.type = type;
	source.stringId.id = stringId;
	return source;
}

// A null body leaves result.body as constructed, whereas an empty structure still gets its
// encoding.
ZLProtoVideoCommand command(int number, const ZLPacket* body, const std::string& paneId) {
	ZLProtoVideoCommand result;
	result.command = number;
	result.id = paneId;
	if (body != nullptr) result.body = Public::Plinth::SharedBuffer(ZLPacket::serializeAsString(body));
	return result;
}

// The return value says that the push itself worked, whatever error the response carries.
Public::Plinth::ErrorInfo RecordingConnection::pushMessageResponse(const std::shared_ptr<Zelmora::MQ::Message>& response) {
	std::lock_guard<std::mutex> lock(mutex);
	recorded.push_back(Reply{Zelmora::MQ::MessageAccess::replySubject(*response), response->errorInfo(), response->body()});
	return Public::Plinth::ErrorInfo();
}

// Returns a copy taken under the lock, so a caller can walk it while more replies are pushed.
std::vector<RecordingConnection::Reply> RecordingConnection::replies() {
	std::lock_guard<std::mutex> lock(mutex);
	return recorded;
}

std::shared_ptr<Zelmora::MQ::Message> request(const Public::Plinth::SharedBuffer& body, const std::string& replySubject,
											  const std::shared_ptr<Zelmora::MQ::Connection>& connection) {
	return Zelmora::MQ::MessageAccess::makeRequest("topic_muralon_controlcmd", body, replySubject, 10000,
												   Zelmora::MQ::ZLProtoMessageLevel_Normal, Zelmora::MQ::Address(),
												   connection);
}

// command() has already encoded the inner body; here the whole command is encoded around it.
std::shared_ptr<Zelmora::MQ::Message> request(const ZLProtoVideoCommand& command, const std::string& replySubject,
											  const std::shared_ptr<Zelmora::MQ::Connection>& connection) {
	return request(Public::Plinth::SharedBuffer(ZLPacket::serializeAsString(&command)), replySubject, connection);
}

}  // namespace WidgetTest
