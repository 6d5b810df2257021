// The client's folders and looks. All operations are static and usable without a
// registered object or an application object (except where noted); the object
// itself is the basic object "ClientConfig".
#pragma once

#include <QString>

#include "DexCommon/IObject.h"

class ClientConfig : public IObject {
public:
	ClientConfig() {}
	~ClientConfig() override {}

	// The output folder that the host, tray and display processes share whatever
	// account runs them, without trailing separator: $ZL_CLIENT_DIR when set, else
	// /var/lib/zelmora/client. Created (one level) on first use when missing. It
	// holds "config.ini", "db", "Crash", "sdk" and "versions_cache".
	static QString getClientOutputPath();

	// The application folder; getAppWorkPath returns it with a trailing separator
	// (empty until set).
	static void setAppWorkPath(const QString& directory);
	static QString getAppWorkPath();
	// Root below which "/Resource/..." lies: ":" when the skin resources are
	// registered, else the application folder without trailing separator.
	static QString getResourcesPath();

	// Applies every "*.qss" under <resources>/Resource/qss (by name) to the
	// application; needs a QApplication. False when there is none or no sheet.
	static bool loadAllQss();
	// Adds every "*.ttf"/"*.otf" under <resources>/Resource/font; needs a
	// QGuiApplication. Returns how many fonts were added.
	static int loadFont();
};
