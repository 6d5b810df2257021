/*
 * Assembles the wall window and keeps it running. The constructor builds the container first,
 * because the tour and the signal handlers hang on it, then applies the stored language, tries the
 * host mapping and starts the timer last. Layout changes and lease stamps are only recorded in
 * PrivateData; onTimeOut acts on them later, so a burst of changes costs one save. The tour and
 * its pause label are kept in step: whatever resumes the tour also hides the label.
 */
#include "Muralon/Muralon.h"

#include <map>

#include <QApplication>
#include <QFont>
#include <QWidget>

#include "Base/Log.h"
#include "Base/SystemTime.h"
#include "DexCommon/AuxGlobalSignalObject.h"
#include "DexCommon/GeneralLanguage.h"
#include "DexCommon/ObjectManager.h"
#include "DexCommon/ServiceManager.h"
#include "KvoSDK/ISystemResource.h"
#include "Muralon/ClientBasics.h"
#include "Muralon/ClientMappings.h"
#include "Muralon/Muralon_p.h"

using Public::Plinth::ErrorInfo;
using Public::Plinth::Time;
using namespace Zelmora::Protocol;

namespace {

const int tickIntervalMs = 100;
const uint64_t leaseLifetimeMs = 5000;
const uint64_t autosaveSpacingMs = 1000;
const int containerOptions = 0x200B8D;
const int tourPauseFontPx = 32;
const int tourPauseBottomPx = 100;

// Null when the registered object is not a T as well as when there is none, so callers have to
// test the result.
template <typename T>
T* basicObject(const char* key) {
	return dynamic_cast<T*>(ObjectManager::instance()->getBasicObject(QString::fromLatin1(key)));
}

// The switch comes before the signal, so that listeners refreshing on the signal already find the
// new language. The signal's map is empty and tells them nothing about the languages.
void applyLanguage(unsigned index) {
	if (GeneralLanguage* language = basicObject<GeneralLanguage>("GeneralLanguage"))
		language->switchLanguageByIndex(index);
	if (AuxGlobalSignalObject* signals_ = basicObject<AuxGlobalSignalObject>("AuxGlobalSignalObject"))
		emit signals_->signalLanguageChanged(std::map<std::string, LanguageInfo>());
}

}  // namespace

// Walks the container's windows on each call and returns the first match. Null covers both an
// unknown id and a missing container.
PlayWindowPane* Muralon::PrivateData::findPane(const std::string& id) const {
	if (!screenInfo || !screenInfo->container) return nullptr;
	for (PlayWindowPane* pane : screenInfo->container->getAllPlayWindow()) {
		if (pane->windowPaneId() == id) return pane;
	}
	return nullptr;
}

Muralon::Muralon(const std::shared_ptr<Public::Plinth::SQLiteFileMemeroyShared>& database,
				 const ZLProtoMuralonVirtualScreen& virtualScreen, const QString& serviceName, QObject* parent)
	: QObject(parent), data(new PrivateData()) {
	data->database = database;
	data->virtualScreen = virtualScreen;

	std::shared_ptr<VirtualScreenInfo> holder = std::make_shared<VirtualScreenInfo>();
	holder->container = std::make_shared<_PlayWindowContainer_OpenGL>(nullptr, PlayWindowScreenType(5), containerOptions);
	holder->container->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
	// Only marks the layout; onTimeOut does the saving, spaced by autosaveSpacingMs.
	connect(holder->container.get(), &_PlayWindowContainer_OpenGL::signalPlayWindowLayoutChanged, this,
			[this]() { data->layoutChanged = true; }, Qt::AutoConnection);
	data->screenInfo = holder;
	data->tour = holder->container->getTourPlayContainer();

	connect(holder->container.get(), &_PlayWindowContainer_OpenGL::signalStartTour, this,
			[this](const ZLProtoTourPlanInfo& plan, bool) {
				// The tour starts locally before the plan is submitted, so it plays even without a
				// system resource. The empty callback drops the outcome of the submission.
				if (data->tour != nullptr) data->tour->startTour(plan, 0, true);
				ServiceManager* services = basicObject<ServiceManager>("ServiceManager");
				std::shared_ptr<Zelmora::Kvo::ISystemResource> resource =
					services != nullptr ? std::dynamic_pointer_cast<Zelmora::Kvo::ISystemResource>(services->getSystemObject())
										: nullptr;
				if (resource) {
					resource->submitTourPlan(
						plan, Zelmora::Kvo::ISystemResource::TourPlanCallback(
								  [](const ErrorInfo&, const ZLProtoTourPlanInfo&, Zelmora::Kvo::KvoUserdata*) {}),
						nullptr, 10000);
				}
			},
			Qt::AutoConnection);
	connect(holder->container.get(), &_PlayWindowContainer_OpenGL::signalStopTour, this,
			[this]() {
				if (data->tour != nullptr) data->tour->stopTour();
			},
			Qt::AutoConnection);

	// A missing or non-numeric setting counts as index 0. The host mapping wins later: with 2
	// stored here and 1 in the mapping, the first tick switches to 1.
	bool known = false;
	unsigned index = Zelmora::Muralon::clientSettings()->value(Zelmora::Muralon::languageSettingKey).toUInt(&known);
	data->languageIndex = known ? index : 0;
	applyLanguage(data->languageIndex);

	data->hostMapping = std::shared_ptr<QSharedMemory>(new QSharedMemory(this));
	Zelmora::Muralon::setMappingKey(*data->hostMapping, Zelmora::Muralon::hostMappingName(serviceName.toStdString()));
	// Attached once: a host mapping made later is not followed.
	data->hostMapping->attach(QSharedMemory::ReadOnly);

	data->timer = std::shared_ptr<QTimer>(new QTimer(this));
	connect(data->timer.get(), &QTimer::timeout, this, &Muralon::onTimeOut, Qt::AutoConnection);
	data->timer->setInterval(tickIntervalMs);
	data->timer->start();
}

Muralon::~Muralon() {
	// Must happen in this body. The timer and the mapping are children of this object and are also
	// owned by shared pointers in PrivateData; freed here, they leave the child list before the
	// QObject destructor deletes what remains in it.
	delete data;
	data = nullptr;
}

QWidget* Muralon::containerWidget() const {
	if (!data->screenInfo || !data->screenInfo->container) return nullptr;
	return data->screenInfo->container.get();
}

void Muralon::onTimeOut() {
	uint64_t now = Time::getCurrentMilliSecond();

	if (!data->leases.empty()) {
		for (auto lease = data->leases.begin(); lease != data->leases.end();) {
			// A lease stamped in the future stays.
			if (now > lease->second && now >= lease->second + leaseLifetimeMs)
				lease = data->leases.erase(lease);
			else
				++lease;
		}
		// Reached only on the tick that removes the last lease, since the outer test skips an
		// empty map. A lease stamped at 10000 goes on the first tick at or after 15000 unless it
		// was renewed.
		if (data->leases.empty() && data->tour != nullptr && data->tour->getTourState() != 0) {
			data->tour->resumeTour();
			showTourPauseLabel(false);
		}
	}

	// The first change is saved at once, as lastSaveMs is still 0. After a save at 10000, a change
	// at 10200 waits until 11000.
	if (data->layoutChanged && (data->lastSaveMs == 0 || now - data->lastSaveMs >= autosaveSpacingMs)) {
		saveWindowInfos();
		data->lastSaveMs = now;
	}

	if (data->hostMapping && data->hostMapping->isAttached()) {
		uint32_t index = Zelmora::Muralon::readWord(data->hostMapping->constData(), Zelmora::Muralon::hostLanguageIndexOffset);
		if (index != data->languageIndex) {
			data->languageIndex = index;
			Public::Plinth::logPrint(Public::Plinth::LOG_Level_INFO, "Src\\Muralon\\main", __FUNCTION__, __LINE__,
									 "language %u from the host mapping", index);
			applyLanguage(index);
		}
	}
}

// Repeated calls with the same value change nothing. Callers may hold data->mutex, which is not
// recursive, so this method must not lock it.
void Muralon::showTourPauseLabel(bool show) {
	if (!show) {
		if (data->tourPauseLabel) {
			data->tourPauseLabel->setVisible(false);
			data->tourPauseLabel.reset();
		}
		return;
	}
	if (data->tourPauseLabel) return;
	QWidget* container = containerWidget();
	QFont font = QApplication::font();
	font.setPixelSize(tourPauseFontPx);
	std::shared_ptr<QLabel> label(
		new QLabel(container, Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
	label->setText(tr("Tour is paused during screen control."));
	label->setObjectName("label_muralon_tourpause");
	label->setFont(font);
	label->adjustSize();
	label->setVisible(true);
	if (container != nullptr) {
		QRect geometry = container->geometry();
		// The label is a child of the container, so the position is relative to it. In a 1920x1080
		// container a 400 px wide label lands at (760, 980); adjustSize has to come first for its
		// width to count.
		label->move((geometry.width() - label->width()) / 2, geometry.height() - tourPauseBottomPx);
	}
	data->tourPauseLabel = label;
	Public::Plinth::logPrint(Public::Plinth::LOG_Level_INFO, "Src\\Muralon\\main", __FUNCTION__, __LINE__,
							 "tour-pause label shown: %s", label->text().toStdString());
}
