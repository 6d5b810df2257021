// Base of the client library's basic objects, kept by ObjectManager under a key.
// init runs once from ObjectManager::initBasics, unInit once from unInitAll.
#pragma once

class IObject {
public:
	virtual ~IObject() {}
	// Set-up after every object of the process is registered; false when it failed.
	virtual bool init() { return true; }
	// Tear-down before the objects are deleted; other objects are still registered.
	virtual void unInit() {}
};
