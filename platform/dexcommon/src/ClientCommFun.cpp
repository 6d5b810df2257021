/*
 * Derives the versions folder from the client output path, without creating it.
 */
#include "DexCommon/ClientCommFun.h"

#include "DexCommon/ClientConfig.h"

QString ClientCommFun::newestClientPath() const {
	return ClientConfig::getClientOutputPath() + QStringLiteral("/versions");
}
