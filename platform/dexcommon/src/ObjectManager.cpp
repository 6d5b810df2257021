/*
 * Keeps the basic objects in a vector in registration order and searches it by key. Set-up walks
 * the vector forwards and tear-down backwards; both let go of the registry lock before they call
 * into an object, so that the object can use the registry itself. A second lock keeps set-up and
 * tear-down on different threads apart.
 */
#include "DexCommon/ObjectManager.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Entry {
	QString key;
	IObject* object = nullptr;
	bool initialised = false;
};

}  // namespace

struct ObjectManager::PrivateData {
	mutable std::mutex mutex;
	std::vector<Entry> entries;
	// Serialises initBasics and unInitAll without holding the registry lock, so that
	// an object's init or unInit may look up the others.
	std::recursive_mutex lifecycleMutex;
};

ObjectManager* ObjectManager::instance() {
	// Never destroyed: objects may look the registry up during static destruction.
	static ObjectManager* manager = new ObjectManager();
	return manager;
}

ObjectManager::ObjectManager() : data_(new PrivateData) {}

ObjectManager::~ObjectManager() {}

bool ObjectManager::addBasicObject(const QString& key, IObject* object) {
	if (object == nullptr || key.isEmpty()) return false;
	std::lock_guard<std::mutex> lock(data_->mutex);
	for (const Entry& entry : data_->entries) {
		// Refusing an object already kept under another key also prevents unInitAll from deleting
		// it twice.
		if (entry.key == key || entry.object == object) return false;
	}
	Entry entry;
	entry.key = key;
	entry.object = object;
	data_->entries.push_back(entry);
	return true;
}

IObject* ObjectManager::getBasicObject(const QString& key) const {
	std::lock_guard<std::mutex> lock(data_->mutex);
	for (const Entry& entry : data_->entries) {
		if (entry.key == key) return entry.object;
	}
	return nullptr;
}

QStringList ObjectManager::keys() const {
	std::lock_guard<std::mutex> lock(data_->mutex);
	QStringList result;
	for (const Entry& entry : data_->entries) result.append(entry.key);
	return result;
}

bool ObjectManager::initBasics() {
	std::lock_guard<std::recursive_mutex> lifecycle(data_->lifecycleMutex);
	bool allGood = true;
	// Objects registered by an init are initialised in the same pass.
	for (size_t index = 0;; ++index) {
		IObject* object = nullptr;
		{
			std::lock_guard<std::mutex> lock(data_->mutex);
			// The size is read again in each round, so entries appended by an init are reached; an
			// index, unlike an iterator, survives the vector's growth.
			if (index >= data_->entries.size()) break;
			Entry& entry = data_->entries[index];
			if (entry.initialised) continue;
			// Marked before init runs: the lifecycle lock is recursive, so an init that calls
			// initBasics gets in and must not start the same object again.
			entry.initialised = true;
			object = entry.object;
		}
		if (!object->init()) allGood = false;
	}
	return allGood;
}

void ObjectManager::unInitAll() {
	std::lock_guard<std::recursive_mutex> lifecycle(data_->lifecycleMutex);
	std::vector<Entry> snapshot;
	{
		std::lock_guard<std::mutex> lock(data_->mutex);
		// Working on a copy leaves the registry filled, so an unInit can still look up the other
		// objects.
		snapshot = data_->entries;
	}
	for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
		if (it->initialised) it->object->unInit();
	}
	std::vector<Entry> owned;
	{
		std::lock_guard<std::mutex> lock(data_->mutex);
		// Emptied before the deletions, so a destructor that looks up another object gets null,
		// not a pointer to something already deleted.
		owned.swap(data_->entries);
	}
	for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete it->object;
}
