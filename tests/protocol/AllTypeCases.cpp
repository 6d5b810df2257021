/*
 * Lists the packet and server structures that the protocol tests run over, and finds the
 * operations of one of them by name. Each row pairs a written-out type name with the TypeOps that
 * typeCase builds for that type, so test code can create, fill, encode and compare a structure
 * without knowing its C++ type. Parameterised tests and loops walk the whole table, while tests
 * that hold only a name go through the lookup, which searches the same table. The table is built
 * once and never changes, so references into it can be kept.
 */
#include "PacketTestSupport.h"

#include "Protocol/ZLServerInfo.h"

namespace ProtocolTest {

// A type gets the table-wide tests by having a row here. The string must match the template
// argument, which nothing checks: it names the generated test, is the key of the lookup, and is
// compared with the first line of fuzz corpus files. It must also be unique, because the lookup
// stops at the first match and GoogleTest does not accept two parameterised tests with the same
// name.
const std::vector<TypeCase>& allTypeCases() {
	// Built on the first call rather than at program start, so the table is ready even for a
	// caller that runs while another source file's globals are still being initialised. The
	// language makes this first construction thread-safe.
	static const std::vector<TypeCase> cases = {
		// Wall client
		typeCase<ZLProtoCameraId>("ZLProtoCameraId"),
		typeCase<ZLProtoClientContailerInfo>("ZLProtoClientContailerInfo"),
		typeCase<ZLProtoClientPagingInfo>("ZLProtoClientPagingInfo"),
		typeCase<ZLProtoClientTourInfo>("ZLProtoClientTourInfo"),
		typeCase<ZLProtoClientViewDetail>("ZLProtoClientViewDetail"),
		typeCase<ZLProtoClientViewInfo>("ZLProtoClientViewInfo"),
		typeCase<ZLProtoClientViewNode>("ZLProtoClientViewNode"),
		typeCase<ZLProtoFishEyeCreate>("ZLProtoFishEyeCreate"),
		typeCase<ZLProtoFishEyeGeneralControl>("ZLProtoFishEyeGeneralControl"),
		typeCase<ZLProtoFishEyeMouseControl>("ZLProtoFishEyeMouseControl"),
		typeCase<ZLProtoFishEyeMouseWheel>("ZLProtoFishEyeMouseWheel"),
		typeCase<ZLProtoFishEyeSetPtzCmdSpeed>("ZLProtoFishEyeSetPtzCmdSpeed"),
		typeCase<ZLProtoFishEyeSetPtzPreset>("ZLProtoFishEyeSetPtzPreset"),
		typeCase<ZLProtoFishEyeSetRAspect>("ZLProtoFishEyeSetRAspect"),
		typeCase<ZLProtoLayoutInfo>("ZLProtoLayoutInfo"),
		typeCase<ZLProtoLayoutNode>("ZLProtoLayoutNode"),
		typeCase<ZLProtoLayoutNodeSource>("ZLProtoLayoutNodeSource"),
		typeCase<ZLProtoLayoutNodeSource_Camera>("ZLProtoLayoutNodeSource_Camera"),
		typeCase<ZLProtoLayoutNodeSource_Publish>("ZLProtoLayoutNodeSource_Publish"),
		typeCase<ZLProtoLayoutNodeSource_StringId>("ZLProtoLayoutNodeSource_StringId"),
		typeCase<ZLProtoLayoutRect>("ZLProtoLayoutRect"),
		typeCase<ZLProtoPlayerDigitalOrigin>("ZLProtoPlayerDigitalOrigin"),
		typeCase<ZLProtoPlayerDigitalZoom>("ZLProtoPlayerDigitalZoom"),
		typeCase<ZLProtoPlayerPlayCaptureMemory>("ZLProtoPlayerPlayCaptureMemory"),
		typeCase<ZLProtoPlayerPlayCaptureMemoryRequest>("ZLProtoPlayerPlayCaptureMemoryRequest"),
		typeCase<ZLProtoPlayerProjection>("ZLProtoPlayerProjection"),
		typeCase<ZLProtoRect>("ZLProtoRect"),
		typeCase<ZLProtoScreenControl>("ZLProtoScreenControl"),
		typeCase<ZLProtoServerMachineInfo>("ZLProtoServerMachineInfo"),
		typeCase<ZLProtoStreamDisplayInfo>("ZLProtoStreamDisplayInfo"),
		typeCase<ZLProtoStreamShowPoint>("ZLProtoStreamShowPoint"),
		typeCase<ZLProtoTourPlanInfo>("ZLProtoTourPlanInfo"),
		typeCase<ZLProtoVideoCommand>("ZLProtoVideoCommand"),
		typeCase<ZLProtoMuralonBasicInfo>("ZLProtoMuralonBasicInfo"),
		typeCase<ZLProtoMuralonConfigScreen>("ZLProtoMuralonConfigScreen"),
		typeCase<ZLProtoMuralonCreateInfo>("ZLProtoMuralonCreateInfo"),
		typeCase<ZLProtoMuralonCreateVirtualScreen>("ZLProtoMuralonCreateVirtualScreen"),
		typeCase<ZLProtoMuralonDetail>("ZLProtoMuralonDetail"),
		typeCase<ZLProtoMuralonDetailInfo>("ZLProtoMuralonDetailInfo"),
		typeCase<ZLProtoMuralonHost>("ZLProtoMuralonHost"),
		typeCase<ZLProtoMuralonInfo>("ZLProtoMuralonInfo"),
		typeCase<ZLProtoMuralonLivePlayInfos>("ZLProtoMuralonLivePlayInfos"),
		typeCase<ZLProtoMuralonMartrixInfo>("ZLProtoMuralonMartrixInfo"),
		typeCase<ZLProtoMuralonMartrixInfos>("ZLProtoMuralonMartrixInfos"),
		typeCase<ZLProtoMuralonMartrixLayout>("ZLProtoMuralonMartrixLayout"),
		typeCase<ZLProtoMuralonMartrixLayoutDetail>("ZLProtoMuralonMartrixLayoutDetail"),
		typeCase<ZLProtoMuralonMartrixLayoutTourDetail>("ZLProtoMuralonMartrixLayoutTourDetail"),
		typeCase<ZLProtoMuralonMartrixLayoutViewDetail>("ZLProtoMuralonMartrixLayoutViewDetail"),
		typeCase<ZLProtoMuralonMonitor>("ZLProtoMuralonMonitor"),
		typeCase<ZLProtoMuralonNetworkInfo>("ZLProtoMuralonNetworkInfo"),
		typeCase<ZLProtoMuralonVersionNotify>("ZLProtoMuralonVersionNotify"),
		typeCase<ZLProtoMuralonVirtualScreen>("ZLProtoMuralonVirtualScreen"),
		typeCase<ZLProtoMuralonVirtualScreens>("ZLProtoMuralonVirtualScreens"),
		typeCase<ZLProtoMuralonWindowInfos>("ZLProtoMuralonWindowInfos"),
		typeCase<ZLProtoViewAudio>("ZLProtoViewAudio"),
		typeCase<ZLProtoViewFisheye>("ZLProtoViewFisheye"),
		typeCase<ZLProtoViewInfo>("ZLProtoViewInfo"),
		typeCase<ZLProtoVirtualScreenInfo>("ZLProtoVirtualScreenInfo"),
		typeCase<ZLProtoVirtualScreenMonitor>("ZLProtoVirtualScreenMonitor"),
		typeCase<ZLProtoVirtualScreenStatusInfo>("ZLProtoVirtualScreenStatusInfo"),
		typeCase<ZLProtoVirtualScreenStatusInfos>("ZLProtoVirtualScreenStatusInfos"),
		typeCase<ZLProtosNewSystemInfo>("ZLProtosNewSystemInfo"),
		// Reaching the wall client from its libraries
		typeCase<ZLProtoMuralonDetails>("ZLProtoMuralonDetails"),
		typeCase<ZLProtoLoginResponse>("ZLProtoLoginResponse"),
		// Integration process
		typeCase<ZLProtoAuthUserInfo>("ZLProtoAuthUserInfo"),
		typeCase<ZLProtoString>("ZLProtoString"),
		typeCase<ZLProtoThirdDoorControlInfo>("ZLProtoThirdDoorControlInfo"),
		typeCase<ZLProtoThirdDoorControlInfos>("ZLProtoThirdDoorControlInfos"),
		typeCase<ZLProtoThirdPartyDoorInfo>("ZLProtoThirdPartyDoorInfo"),
		typeCase<ZLProtoThirdPartyDoorInfos>("ZLProtoThirdPartyDoorInfos"),
		typeCase<ZLProtoThirdPartyServiceInfo>("ZLProtoThirdPartyServiceInfo"),
		typeCase<ZLProtoThirdPartyServiceInfos>("ZLProtoThirdPartyServiceInfos"),
		typeCase<ZLProtoUserForceModifyInfo>("ZLProtoUserForceModifyInfo"),
		typeCase<ZLProtoUserInfo>("ZLProtoUserInfo"),
		typeCase<ZLProtoUserLoginInfo>("ZLProtoUserLoginInfo"),
		// Client SDK server list
		typeCase<ZLServerInfo>("ZLServerInfo"),
		typeCase<ZLServerNode>("ZLServerNode"),
		typeCase<ZLServerNodeCapacity>("ZLServerNodeCapacity"),
		typeCase<ZLServerNodeDetail>("ZLServerNodeDetail"),
		typeCase<ZLServerNodeIdentity>("ZLServerNodeIdentity"),
		typeCase<ZLServerNodeLoad>("ZLServerNodeLoad"),
		typeCase<ZLServerNodeModule>("ZLServerNodeModule"),
		typeCase<ZLServerNodeSelection>("ZLServerNodeSelection"),
		typeCase<ZLServerNodeTime>("ZLServerNodeTime"),
	};
	return cases;
}

// Walks the rows in order and compares whole names, case included. The result refers to operations
// held by the static table, so callers may keep the reference and must not free it.
const TypeOps& typeOps(const std::string& name) {
	for (const TypeCase& row : allTypeCases()) {
		if (row.name == name) return *row.ops;
	}
	// Records a failure without leaving the function. The fatal form, FAIL(), expands to a return
	// without a value and would not compile in a function that returns a reference.
	ADD_FAILURE() << "no test row for " << name;
	// A reference has to be returned even for an unknown name, so the first row stands in and the
	// already failed test runs on. With a misspelt name, for example, a decoding comparison would
	// go on with ZLProtoCameraId, and further messages from that test say nothing about the
	// intended type. The table must keep at least one row for front() to be valid.
	return *allTypeCases().front().ops;
}

}  // namespace ProtocolTest
