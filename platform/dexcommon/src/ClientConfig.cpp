/*
 * Works out the client's folders and loads style sheets and fonts from them. The output path is
 * derived from the environment on each call, while the application folder is process-wide state
 * behind a mutex. Resources registered with Qt win over that folder, so without them
 * setAppWorkPath has to run before loadAllQss or loadFont.
 */
#include "DexCommon/ClientConfig.h"

#include <mutex>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QtGlobal>

namespace {

const char* const defaultOutputPath = "/var/lib/zelmora/client";

std::mutex workPathMutex;
QString workPath;

// "/a/b//" becomes "/a/b", but a lone "/" is kept.
QString withoutTrailingSeparator(QString path) {
	while (path.size() > 1 && path.endsWith('/')) path.chop(1);
	return path;
}

}  // namespace

QString ClientConfig::getClientOutputPath() {
	QString path = qEnvironmentVariable("ZL_CLIENT_DIR");
	if (path.isEmpty()) path = QString::fromLatin1(defaultOutputPath);
	// A relative setting is resolved against the current directory.
	path = withoutTrailingSeparator(QDir::cleanPath(QDir(path).absolutePath()));
	if (!QFileInfo(path).isDir()) QDir().mkpath(path);
	return path;
}

void ClientConfig::setAppWorkPath(const QString& directory) {
	QString path = QDir::cleanPath(directory);
	// cleanPath has dropped a trailing separator: "/opt/app/" becomes "/opt/app" and gets its "/"
	// back here. An empty path stays empty, which means not set.
	if (!path.isEmpty() && !path.endsWith('/')) path += '/';
	std::lock_guard<std::mutex> lock(workPathMutex);
	workPath = path;
}

QString ClientConfig::getAppWorkPath() {
	std::lock_guard<std::mutex> lock(workPathMutex);
	return workPath;
}

QString ClientConfig::getResourcesPath() {
	if (QFileInfo(QStringLiteral(":/Resource")).isDir()) return QStringLiteral(":");
	return withoutTrailingSeparator(getAppWorkPath());
}

bool ClientConfig::loadAllQss() {
	QApplication* application = qobject_cast<QApplication*>(QCoreApplication::instance());
	if (application == nullptr) return false;
	QDir folder(getResourcesPath() + QStringLiteral("/Resource/qss"));
	const QStringList names = folder.entryList(QStringList{QStringLiteral("*.qss")}, QDir::Files, QDir::Name);
	QString sheet;
	for (const QString& name : names) {
		QFile file(folder.filePath(name));
		if (!file.open(QIODevice::ReadOnly)) continue;
		sheet += QString::fromUtf8(file.readAll());
		sheet += '\n';
	}
	if (sheet.isEmpty()) return false;
	// setStyleSheet replaces the whole sheet, so the files are joined first; between equally
	// specific rules the later file name wins.
	application->setStyleSheet(sheet);
	return true;
}

int ClientConfig::loadFont() {
	if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return 0;
	QDir folder(getResourcesPath() + QStringLiteral("/Resource/font"));
	const QStringList names =
		folder.entryList(QStringList{QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name);
	int added = 0;
	for (const QString& name : names) {
		if (QFontDatabase::addApplicationFont(folder.filePath(name)) >= 0) ++added;
	}
	return added;
}
