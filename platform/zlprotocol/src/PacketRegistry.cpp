/*
 * Ties the type name of each listed structure to a codec object that creates, encodes and decodes
 * that structure behind one virtual interface. A class template wraps the field-list reader and
 * writer for one concrete type, and the type list is expanded into a hash map holding one such
 * wrapper per name. Callers look up the name first, then hand that codec packets of the matching
 * concrete type. A structure left out of the list has no entry to find.
 */
#include "PacketRegistry.h"

#include "Protocol/Protocol.h"
#include "Protocol/ZLServerInfo.h"

#include <unordered_map>
#include <utility>

namespace Zelmora {
namespace Protocol {
namespace detail {

namespace {

template <class T>
class PacketCodecOf final : public PacketCodec {
public:
	std::shared_ptr<ZLPacket> create() const override { return std::make_shared<T>(); }

	void encode(const ZLPacket& source, std::string& out) const override {
		// The cast is unchecked, so source must really be a T; a codec found under another
		// structure's name would read the wrong layout.
		writePacket(static_cast<const T&>(source), out);
	}

	bool decode(JsonElement in, ZLPacket& target, DecodeBudget& budget) const override {
		// readFields fills members in place and can stop halfway, so it works on a local and a
		// failure leaves target as it was. The budget taken up to that point stays spent. Members
		// absent from the JSON hold what T's default construction gives them.
		T decoded;
		if (!readFields(in, decoded, budget)) return false;
		// Taken over field by field: most structures copy when assigned, and a capture reply's
		// image should not be copied once more.
		T& result = static_cast<T&>(target);
		decoded.entries = std::move(result.entries);
		takeFields(result, decoded);
		return true;
	}
};

// An empty tag that only carries the pack, so that makeRegistry can deduce Types from its
// argument.
template <class... Types>
struct TypeList {};

using Registry = std::unordered_map<std::string_view, std::unique_ptr<PacketCodec>>;

template <class... Types>
Registry makeRegistry(TypeList<Types...>) {
	// The fold below calls emplace once per type in list order. Since emplace keeps an existing
	// entry, the earlier of two types sharing a kTypeName would win. Keys are views of the static
	// kTypeName arrays and own no text.
	Registry registry;
	(registry.emplace(std::string_view(Types::kTypeName), std::make_unique<PacketCodecOf<Types>>()), ...);
	return registry;
}

using AllTypes = TypeList<
	// Container state
	ZLProtoCameraId, ZLProtoLayoutNodeSource_Camera, ZLProtoLayoutNodeSource_Publish, ZLProtoLayoutNodeSource_StringId,
	ZLProtoLayoutNodeSource, ZLProtoLayoutRect, ZLProtoStreamShowPoint, ZLProtoStreamDisplayInfo, ZLProtoViewFisheye,
	ZLProtoViewAudio, ZLProtoLayoutNode, ZLProtoClientViewNode, ZLProtoClientContailerInfo, ZLProtoClientViewDetail,
	ZLProtoTourPlanInfo, ZLProtoClientTourInfo, ZLProtoClientPagingInfo, ZLProtoClientViewInfo, ZLProtoLayoutInfo,
	ZLProtoViewInfo,
	// Wall commands
	ZLProtoVideoCommand, ZLProtoMuralonLivePlayInfos, ZLProtoMuralonWindowInfos, ZLProtoScreenControl,
	ZLProtoPlayerProjection, ZLProtoPlayerDigitalZoom, ZLProtoPlayerDigitalOrigin, ZLProtoPlayerPlayCaptureMemoryRequest,
	ZLProtoPlayerPlayCaptureMemory, ZLProtoFishEyeCreate, ZLProtoFishEyeGeneralControl, ZLProtoFishEyeSetPtzCmdSpeed,
	ZLProtoFishEyeSetPtzPreset, ZLProtoFishEyeSetRAspect, ZLProtoFishEyeMouseControl, ZLProtoFishEyeMouseWheel,
	// Wall client records
	ZLProtoRect, ZLProtosNewSystemInfo, ZLProtoMuralonMonitor, ZLProtoVirtualScreenMonitor, ZLProtoMuralonConfigScreen,
	ZLProtoMuralonNetworkInfo, ZLProtoMuralonVirtualScreen, ZLProtoMuralonVirtualScreens, ZLProtoMuralonCreateInfo,
	ZLProtoMuralonCreateVirtualScreen, ZLProtoServerMachineInfo, ZLProtoMuralonBasicInfo, ZLProtoMuralonHost,
	ZLProtoMuralonVersionNotify, ZLProtoVirtualScreenStatusInfo, ZLProtoVirtualScreenStatusInfos,
	ZLProtoVirtualScreenInfo, ZLProtoMuralonDetailInfo, ZLProtoMuralonMartrixLayoutTourDetail,
	ZLProtoMuralonMartrixLayoutViewDetail, ZLProtoMuralonMartrixLayoutDetail, ZLProtoMuralonMartrixLayout,
	ZLProtoMuralonMartrixInfo, ZLProtoMuralonMartrixInfos, ZLProtoMuralonInfo, ZLProtoMuralonDetail,
	ZLProtoMuralonDetails, ZLProtoLoginResponse,
	// Integration process
	ZLProtoString, ZLProtoThirdPartyServiceInfo, ZLProtoThirdPartyServiceInfos, ZLProtoThirdPartyDoorInfo,
	ZLProtoThirdPartyDoorInfos, ZLProtoThirdDoorControlInfo, ZLProtoThirdDoorControlInfos, ZLProtoUserForceModifyInfo,
	ZLProtoUserInfo, ZLProtoUserLoginInfo, ZLProtoAuthUserInfo,
	// Client SDK server list
	ZLServerNodeIdentity, ZLServerNodeDetail, ZLServerNodeTime, ZLServerNodeSelection, ZLServerNodeLoad,
	ZLServerNodeCapacity, ZLServerNodeModule, ZLServerNode, ZLServerInfo>;

}  // namespace

const PacketCodec* findPacketCodec(std::string_view typeName) {
	// Built on the first call, with concurrent first callers held until it is complete. The table
	// owns the codecs, so the returned pointer must not be deleted and stays valid until static
	// destruction.
	static const Registry registry = makeRegistry(AllTypes());
	auto found = registry.find(typeName);
	return found == registry.end() ? nullptr : found->second.get();
}

}  // namespace detail
}  // namespace Protocol
}  // namespace Zelmora
