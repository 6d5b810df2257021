/*
 * Registers the language map type for queued signals and connects plain callbacks to the language
 * signal, with or without a context object.
 */
#include "DexCommon/AuxGlobalSignalObject.h"

AuxGlobalSignalObject::AuxGlobalSignalObject(QObject* parent) : QObject(parent) {
	// A queued connection finds an argument's type by its name, so the typedef and the spelled-out
	// form are both registered.
	qRegisterMetaType<LanguageInfoMap>("LanguageInfoMap");
	qRegisterMetaType<LanguageInfoMap>("std::map<std::string,LanguageInfo>");
}

AuxGlobalSignalObject::~AuxGlobalSignalObject() {}

QMetaObject::Connection AuxGlobalSignalObject::bindingLanguage(const std::function<void()>& callback,
															 QObject* context) {
	if (!callback) return QMetaObject::Connection();
	auto run = [callback](const std::map<std::string, LanguageInfo>&) { callback(); };
	if (context == nullptr) return connect(this, &AuxGlobalSignalObject::signalLanguageChanged, run);
	return connect(this, &AuxGlobalSignalObject::signalLanguageChanged, context, run);
}
