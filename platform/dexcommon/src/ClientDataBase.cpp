/*
 * Creates the "db" folder; mkpath also succeeds when it already exists.
 */
#include "DexCommon/ClientDataBase.h"

#include <QDir>

#include "DexCommon/ClientConfig.h"

bool ClientDataBase::initUserDatabase() {
	const QString folder = ClientConfig::getClientOutputPath() + QStringLiteral("/db");
	return QDir().mkpath(folder);
}
