// The wall window of a display process: the play-window container over the monitor
// areas of one virtual screen, with its tour, the screen-control leases, the tour-pause
// and identify labels, and a 100 ms tick that lets leases lapse, autosaves the layout
// and follows the language the tray writes into the host mapping. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QRect>
#include <QString>

#include "Plinth/ErrorInfo.h"
#include "Plinth/SQLite.h"
#include "Protocol/CommandStructures.h"
#include "Protocol/MuralonStructures.h"

class QWidget;
struct VirtualScreenInfo;
namespace Zelmora {
namespace Muralon {
struct PlacementArea;
}
}  // namespace Zelmora

class Muralon : public QObject {
	Q_OBJECT
public:
	typedef Public::Plinth::ErrorInfo ErrorInfo;

	// database may be empty (no saving, no restoring). Nothing is shown until placed.
	Muralon(const std::shared_ptr<Public::Plinth::SQLiteFileMemeroyShared>& database,
			const Zelmora::Protocol::ZLProtoMuralonVirtualScreen& virtualScreen, const QString& serviceName,
			QObject* parent = nullptr);
	~Muralon() override;

	// The container widget; null without a container.
	QWidget* containerWidget() const;
	void showTourPauseLabel(bool show);

	// Placement over the monitors, in desktop pixels. setVirtualScreen and showOnRect
	// always answer 0, showOnRect -1 for an empty rectangle.
	ErrorInfo setVirtualScreen(const Zelmora::Protocol::ZLProtoMuralonVirtualScreen& screen);
	void placeOnMonitors(const QRect& target, const std::shared_ptr<VirtualScreenInfo>& holder);
	void showOnDesktop();
	ErrorInfo showOnRect(const std::shared_ptr<Zelmora::Protocol::ZLProtoRect>& rect);

	// Wall commands: an empty body (a body that did not decode) gives -1; an id names a pane.
	ErrorInfo closeAllAndPlayLive(const std::shared_ptr<Zelmora::Protocol::ZLProtoMuralonLivePlayInfos>& body);
	ErrorInfo closeWindows(const std::shared_ptr<Zelmora::Protocol::ZLProtoMuralonWindowInfos>& body);
	ErrorInfo captureToMemory(const std::shared_ptr<Zelmora::Protocol::ZLProtoPlayerPlayCaptureMemoryRequest>& request,
							  std::shared_ptr<Zelmora::Protocol::ZLProtoPlayerPlayCaptureMemory>& out);
	ErrorInfo startDigitalZoom(const std::string& id, const std::shared_ptr<Zelmora::Protocol::ZLProtoPlayerDigitalZoom>& body);
	ErrorInfo setDigitalZoom(const std::string& id, const std::shared_ptr<Zelmora::Protocol::ZLProtoPlayerDigitalZoom>& body);
	ErrorInfo setDigitalOrigin(const std::string& id,
							   const std::shared_ptr<Zelmora::Protocol::ZLProtoPlayerDigitalOrigin>& body);
	ErrorInfo stopDigitalZoom(const std::string& id);
	ErrorInfo createFishEye(const std::string& id, const std::shared_ptr<Zelmora::Protocol::ZLProtoFishEyeCreate>& body);
	ErrorInfo closeFishEye(const std::string& id);
	ErrorInfo fishEyeGeneralControl1(const std::string& id,
									 const std::shared_ptr<Zelmora::Protocol::ZLProtoFishEyeGeneralControl>& body);
	ErrorInfo fishEyeGeneralControl2(const std::string& id,
									 const std::shared_ptr<Zelmora::Protocol::ZLProtoFishEyeGeneralControl>& body);
	ErrorInfo fishEyeGeneralControl3(const std::string& id,
									 const std::shared_ptr<Zelmora::Protocol::ZLProtoFishEyeGeneralControl>& body);
	ErrorInfo fishEyeGeneralControl4(const std::string& id,
									 const std::shared_ptr<Zelmora::Protocol::ZLProtoFishEyeGeneralControl>& body);
	ErrorInfo fishEyeSetPtzCmdSpeed(const std::string& id,
									const std::shared_ptr<Zelmora::Protocol::ZLProtoFishEyeSetPtzCmdSpeed>& body);
	ErrorInfo fishEyeSetPtzPreset(const std::string& id,
								  const std::shared_ptr<Zelmora::Protocol::ZLProtoFishEyeSetPtzPreset>& body);
	ErrorInfo fishEyeSetRAspect(const std::string& id,
								const std::shared_ptr<Zelmora::Protocol::ZLProtoFishEyeSetRAspect>& body);
	ErrorInfo fishEyeMouseControl1(const std::string& id,
								   const std::shared_ptr<Zelmora::Protocol::ZLProtoFishEyeMouseControl>& body);
	ErrorInfo fishEyeMouseControl2(const std::string& id,
								   const std::shared_ptr<Zelmora::Protocol::ZLProtoFishEyeMouseControl>& body);
	ErrorInfo fishEyeMouseControl3(const std::string& id,
								   const std::shared_ptr<Zelmora::Protocol::ZLProtoFishEyeMouseControl>& body);
	ErrorInfo fishEyeMouseWheel(const std::string& id,
								const std::shared_ptr<Zelmora::Protocol::ZLProtoFishEyeMouseWheel>& body);
	ErrorInfo playLive(const std::shared_ptr<Zelmora::Protocol::ZLProtoMuralonLivePlayInfos>& body);
	ErrorInfo saveClientView(std::shared_ptr<Zelmora::Protocol::ZLProtoMuralonWindowInfos>& out);
	ErrorInfo restoreClientView(const std::shared_ptr<Zelmora::Protocol::ZLProtoMuralonWindowInfos>& body);
	ErrorInfo project(const std::shared_ptr<Zelmora::Protocol::ZLProtoPlayerProjection>& body);
	ErrorInfo identify();
	ErrorInfo screenControl(const std::shared_ptr<Zelmora::Protocol::ZLProtoScreenControl>& body);
	ErrorInfo setTopMost();
	ErrorInfo clearTopMost();

	// The window database row of this screen.
	void saveWindowInfos();
	void loadWindowInfos();
	ErrorInfo recoverWindowInfos();

public slots:
	void onTimeOut();

private:
	// placeOnMonitors for an area of 64-bit edges; false when a monitor it touches
	// cannot place it (nothing is placed then).
	bool placeOnArea(const Zelmora::Muralon::PlacementArea& target, const std::shared_ptr<VirtualScreenInfo>& holder);

	struct PrivateData;
	PrivateData* data;
};
