// Basic object "AuxGlobalSignalObject": process-wide notices between the client
// programs and the client libraries.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <QObject>

#include "DexCommon/IObject.h"
#include "DexCommon/LanguageInfo.h"

class AuxGlobalSignalObject : public QObject, public IObject {
	Q_OBJECT
public:
	explicit AuxGlobalSignalObject(QObject* parent = nullptr);
	~AuxGlobalSignalObject() override;

	// Runs callback each time signalLanguageChanged is emitted: on context's thread
	// (queued when emitted elsewhere) until context is destroyed, or, without a
	// context, on the emitting thread for the life of this object.
	QMetaObject::Connection bindingLanguage(const std::function<void()>& callback, QObject* context = nullptr);

signals:
	// The user-interface language changed; languages may be empty.
	void signalLanguageChanged(const std::map<std::string, LanguageInfo>& languages);
};
