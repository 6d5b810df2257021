// The command table of the display process.
#include "Muralon/App.h"

#include "Muralon/Muralon.h"
#include "Protocol/ZLPacket.h"

using Public::Plinth::ErrorInfo;
using namespace Zelmora::Protocol;

namespace {

// A body structure decoded from a command's body; empty when it does not decode.
template <typename T>
std::shared_ptr<T> parseCommandBody(const Public::Plinth::SharedBuffer& body) {
	// A body that fails to decode gives an empty pointer, and no case in executeCommand tests for
	// it, so the wall method receives the null and its result becomes the answer to the command.
	std::shared_ptr<T> object = std::make_shared<T>();
	if (!ZLPacket::parseFromBytes(body, object.get(), true)) return std::shared_ptr<T>();
	return object;
}

}  // namespace

// Maps the command number to one wall method, passing the window id, the decoded body or both.
// Command 31 with id "a", for instance, decodes a ZLProtoPlayerDigitalZoom and ends in
// setDigitalZoom("a", ...). An ErrorInfo that tests true is a failure; a default one is success.
ErrorInfo App::executeCommand(const ZLProtoVideoCommand& command, std::shared_ptr<ZLPacket>& reply) {
	// The wall is empty before start and after stop, so a command that is still queued then fails
	// here instead of reaching a null pointer.
	if (!wall) return ErrorInfo(Public::Plinth::Error_Code_Fail);
	// Both are references into command, which therefore has to stay alive until the wall method
	// returns.
	const std::string& id = command.id;
	const Public::Plinth::SharedBuffer& body = command.body;
	switch (command.command) {
	case 1:
		return wall->closeAllAndPlayLive(parseCommandBody<ZLProtoMuralonLivePlayInfos>(body));
	case 3:
		return wall->closeWindows(parseCommandBody<ZLProtoMuralonWindowInfos>(body));
	case 11: {
		// The wall fills a pointer of the concrete type, which is handed to reply only after
		// success; on failure reply keeps what the caller put in.
		std::shared_ptr<ZLProtoPlayerPlayCaptureMemory> capture;
		ErrorInfo result = wall->captureToMemory(parseCommandBody<ZLProtoPlayerPlayCaptureMemoryRequest>(body), capture);
		if (result) return result;
		reply = capture;
		return ErrorInfo();
	}
	case 30:
		return wall->startDigitalZoom(id, parseCommandBody<ZLProtoPlayerDigitalZoom>(body));
	case 31:
		return wall->setDigitalZoom(id, parseCommandBody<ZLProtoPlayerDigitalZoom>(body));
	case 32:
		return wall->setDigitalOrigin(id, parseCommandBody<ZLProtoPlayerDigitalOrigin>(body));
	case 35:
		return wall->stopDigitalZoom(id);
	case 100:
		return wall->createFishEye(id, parseCommandBody<ZLProtoFishEyeCreate>(body));
	case 101:
		return wall->closeFishEye(id);
	case 102:
		// Commands 102 to 105 carry the same body type, so only the number selects the control:
		// 104 means fishEyeGeneralControl3.
		return wall->fishEyeGeneralControl1(id, parseCommandBody<ZLProtoFishEyeGeneralControl>(body));
	case 103:
		return wall->fishEyeGeneralControl2(id, parseCommandBody<ZLProtoFishEyeGeneralControl>(body));
	case 104:
		return wall->fishEyeGeneralControl3(id, parseCommandBody<ZLProtoFishEyeGeneralControl>(body));
	case 105:
		return wall->fishEyeGeneralControl4(id, parseCommandBody<ZLProtoFishEyeGeneralControl>(body));
	case 106:
		return wall->fishEyeSetPtzCmdSpeed(id, parseCommandBody<ZLProtoFishEyeSetPtzCmdSpeed>(body));
	case 107:
		return wall->fishEyeSetPtzPreset(id, parseCommandBody<ZLProtoFishEyeSetPtzPreset>(body));
	case 108:
		return wall->fishEyeSetRAspect(id, parseCommandBody<ZLProtoFishEyeSetRAspect>(body));
	case 109:
		return wall->fishEyeMouseControl1(id, parseCommandBody<ZLProtoFishEyeMouseControl>(body));
	case 110:
		return wall->fishEyeMouseControl2(id, parseCommandBody<ZLProtoFishEyeMouseControl>(body));
	case 111:
		return wall->fishEyeMouseControl3(id, parseCommandBody<ZLProtoFishEyeMouseControl>(body));
	case 112:
		return wall->fishEyeMouseWheel(id, parseCommandBody<ZLProtoFishEyeMouseWheel>(body));
	case 200:
		return wall->playLive(parseCommandBody<ZLProtoMuralonLivePlayInfos>(body));
	case 201: {
		// The saved view has the structure that command 202 decodes, so the reply to 201 can serve
		// as the body of a later 202.
		std::shared_ptr<ZLProtoMuralonWindowInfos> view;
		ErrorInfo result = wall->saveClientView(view);
		if (result) return result;
		reply = view;
		return ErrorInfo();
	}
	case 202:
		return wall->restoreClientView(parseCommandBody<ZLProtoMuralonWindowInfos>(body));
	case 203:
		return wall->project(parseCommandBody<ZLProtoPlayerProjection>(body));
	case 204:
		return wall->identify();
	case 205:
		return wall->screenControl(parseCommandBody<ZLProtoScreenControl>(body));
	case 206:
		return wall->setTopMost();
	case 207:
		return wall->clearTopMost();
	default:
		// An unknown number gives the same code as a missing wall, so the code alone does not tell
		// the two apart.
		return ErrorInfo(Public::Plinth::Error_Code_Fail);
	}
}
