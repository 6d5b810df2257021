// Login results, the offline dialog and the screen details of the display process.
#include "Muralon/App.h"

#include <QWidget>

#include "Base/Log.h"
#include "DexCommon/ClientDataBase.h"
#include "DexCommon/ObjectManager.h"
#include "DexCommon/ServiceManager.h"
#include "DexCommWidgetPane/SystemOfflineDialog.h"
#include "KvoSDK/ISystemMuralonManager.h"
#include "Muralon/Muralon.h"
#include "ZLProtocol/ZLProtocol.h"

using Public::Plinth::ErrorInfo;
using namespace Zelmora::Protocol;

namespace {

// Gives null both for a key without an object and for an object of another type, so callers test
// the pointer before use.
template <typename T>
T* basicObject(const char* key) {
	return dynamic_cast<T*>(ObjectManager::instance()->getBasicObject(QString::fromLatin1(key)));
}

}  // namespace

void App::onLoginResult(const ErrorInfo& result, const ZLProtoLoginResponse&) {
	if (result) {
		// Blocks in the dialog's own event loop. A later successful login is handled inside that
		// loop and closes the dialog, and only then does this call return.
		showOfflineDialog();
		return;
	}
	hideOfflineDialog();
	if (wall) wall->setVirtualScreen(createInfo.virtualScreen);
	// Only a recovering start clears firstLogin here. Otherwise it stays set for
	// applyMatrixLayout, and until that clears it each successful login calls initUserDatabase
	// again.
	if (firstLogin) {
		if (ClientDataBase* database = basicObject<ClientDataBase>("ClientDataBase")) database->initUserDatabase();
		if (firstLogin && recover) {
			if (wall) wall->recoverWindowInfos();
			firstLogin = false;
		}
	}
}

void App::showOfflineDialog() {
	// Repeated failed logins arrive while the dialog is up; the set member keeps them from
	// stacking a second one.
	if (offlineDialog) return;
	QWidget* container = wall ? wall->containerWidget() : nullptr;
	QWidget* parent = container != nullptr && container->isVisible() ? container : nullptr;
	// The local pointer keeps the dialog alive while exec runs, because hideOfflineDialog resets
	// the member from inside that loop. The member is set before exec so that the nested call can
	// find the dialog.
	std::shared_ptr<SystemOfflineDialog> dialog = std::make_shared<SystemOfflineDialog>(parent);
	offlineDialog = dialog;
	dialog->setProjectName(tr("Muralon"));
	dialog->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
	dialog->setLogoutButtonVisible(false);
	Public::Plinth::logPrint(Public::Plinth::LOG_Level_INFO, "Src\\Muralon\\main", __FUNCTION__, __LINE__,
							 "server %s offline: offline dialog shown", createInfo.systemInfo.address);
	// A nested event loop: wall commands and later login results go on arriving here.
	dialog->exec();
}

void App::hideOfflineDialog() {
	if (!offlineDialog) return;
	offlineDialog->done(0);
	offlineDialog.reset();
	Public::Plinth::logPrint(Public::Plinth::LOG_Level_INFO, "Src\\Muralon\\main", __FUNCTION__, __LINE__,
							 "server %s online: offline dialog closed", createInfo.systemInfo.address);
}

void App::onMuralonChanged(ZLProtoMuralonDetails info) {
	for (const ZLProtoMuralonDetail& detail : info.details) {
		for (const ZLProtoMuralonVirtualScreen& screen : detail.info.screens.screens) {
			if (screen.config.id != screenId()) continue;
			// Stored as well as applied, so that the next successful login sets this newer screen
			// and not the one from start-up.
			createInfo.virtualScreen = screen;
			if (wall) wall->setVirtualScreen(createInfo.virtualScreen);
			applyMatrixLayout();
			return;
		}
	}
}

void App::applyMatrixLayout() {
	// A recovering start gets its windows back through onLoginResult, so a matrix layout is
	// applied only to a fresh start, and only once.
	if (!firstLogin || recover) return;
	ServiceManager* services = basicObject<ServiceManager>("ServiceManager");
	std::shared_ptr<Zelmora::Kvo::ISystemMuralonManager> manager =
		services != nullptr ? std::dynamic_pointer_cast<Zelmora::Kvo::ISystemMuralonManager>(services->getSystemObject())
							: nullptr;
	// firstLogin stays set: the next details try again.
	if (!manager) return;

	ZLProtoVirtualScreenInfo screen;
	ZLProtoMuralonDetailInfo wallInfo;
	// The lookup takes two steps: the screen id yields the wall id, and the wall id yields the
	// detail that holds the matrices.
	manager->getVirtualScreen(screenId(), screen, wallInfo);
	ZLProtoMuralonDetail detail;
	manager->getMuralonDetail(wallInfo.wallId, detail);

	bool applied = false;
	for (const ZLProtoMuralonMartrixInfo& matrix : detail.info.matrices.items) {
		// With an empty matrixId a matrix in use qualifies; with "m2" only the matrix of that id
		// does, in use or not. One that qualifies but has no layout for this screen is passed over
		// and the search goes on.
		bool qualifies = matrixId.empty() ? matrix.inUse : matrix.id == matrixId;
		if (!qualifies) continue;
		for (const ZLProtoMuralonMartrixLayout& layout : matrix.layouts) {
			if (layout.screenId != screenId()) continue;
			std::shared_ptr<ZLProtoMuralonWindowInfos> infos = std::make_shared<ZLProtoMuralonWindowInfos>();
			infos->viewInfo = muralonMartrixToClientView(layout);
			if (wall) wall->restoreClientView(infos);
			applied = true;
			break;
		}
		if (applied) break;
	}
	// Cleared even when no layout matched, so later details no longer change the windows through
	// this method.
	firstLogin = false;
}
