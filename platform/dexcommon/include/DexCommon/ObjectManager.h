// The process-wide registry of basic objects. It owns what it takes: unInitAll
// tears the objects down and deletes them in reverse order of registration.
// Callable from any thread; init/unInit run on the calling thread without the lock.
#pragma once

#include <memory>

#include <QString>
#include <QStringList>

#include "DexCommon/IObject.h"

class ObjectManager {
public:
	static ObjectManager* instance();

	// Takes ownership of object under key. False (ownership stays with the caller)
	// for a null object, an empty key, a key already present or an object already kept.
	bool addBasicObject(const QString& key, IObject* object);
	// The object under key, or null.
	IObject* getBasicObject(const QString& key) const;
	// Keys in registration order.
	QStringList keys() const;

	// Runs init on every object not yet initialised, in registration order. False
	// when one of them reported a failure (the others are initialised all the same).
	bool initBasics();
	// unInit on every initialised object, then deletes all, both in reverse order of
	// registration. The registry is empty afterwards; a second call does nothing.
	void unInitAll();

	ObjectManager(const ObjectManager&) = delete;
	ObjectManager& operator=(const ObjectManager&) = delete;

private:
	ObjectManager();
	~ObjectManager();

	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
};
