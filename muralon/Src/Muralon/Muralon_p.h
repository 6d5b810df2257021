// The wall window's private data, shared by its source files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QLabel>
#include <QMetaObject>
#include <QSharedMemory>
#include <QTimer>

#include "DexPlayWindowContainer/_PlayWindowContainer_OpenGL.h"
#include "Muralon/Muralon.h"

class QScreen;

// Holder of the play-window container.
struct VirtualScreenInfo {
	std::shared_ptr<_PlayWindowContainer_OpenGL> container;
};

struct Muralon::PrivateData {
	PrivateData() {}
	virtual ~PrivateData() {}

	// The pane whose window id equals id, first in the container's order; null when none.
	PlayWindowPane* findPane(const std::string& id) const;

	std::shared_ptr<VirtualScreenInfo> screenInfo;
	std::mutex mutex;
	PlayWindowContainer_Tour* tour = nullptr;
	std::shared_ptr<Public::Plinth::SQLiteFileMemeroyShared> database;
	Zelmora::Protocol::ZLProtoMuralonVirtualScreen virtualScreen;
	std::shared_ptr<QLabel> identifyLabel;
	std::shared_ptr<QLabel> tourPauseLabel;
	std::shared_ptr<QTimer> identifyTimer;
	std::map<std::string, uint64_t> leases;
	std::shared_ptr<QTimer> timer;
	std::shared_ptr<QSharedMemory> hostMapping;
	uint32_t languageIndex = 0;
	uint64_t lastSaveMs = 0;
	bool layoutChanged = false;
	// The screens whose geometry changes re-place the window, connected once each.
	std::map<QScreen*, QMetaObject::Connection> geometryConnections;
};
