// The server topics of the client SDK and what travels on them; shared with the
// central server's side. Bodies are protocol structures, results travel as the
// response's result.
#pragma once

namespace Zelmora {
namespace Kvo {
namespace Topics {

// ZLProtosNewSystemInfo {userName, password, text2: login text, text5: open type}
// -> ZLProtoLoginResponse. A refused login answers loginRefused.
constexpr const char* login = "topic_kvo_user_login";
// -> ZLProtoMuralonDetails: every wall.
constexpr const char* muralonDetails = "topic_kvo_muralon_details";
// ZLProtoString {wall id} -> ZLProtoMuralonDetail.
constexpr const char* muralonDetail = "topic_kvo_muralon_detail";
// ZLProtoString {screen id} -> ZLProtoVirtualScreenInfo.
constexpr const char* virtualScreen = "topic_kvo_muralon_virtualscreen";
// ZLProtoString {screen id} -> ZLProtoMuralonDetailInfo of the screen's wall.
constexpr const char* virtualScreenWall = "topic_kvo_muralon_virtualscreen_wall";
// ZLProtoString {id} -> ZLProtoViewInfo.
constexpr const char* viewInfo = "topic_kvo_resource_view";
// ZLProtoString {id} -> ZLProtoTourPlanInfo.
constexpr const char* tourPlanInfo = "topic_kvo_resource_tourplan";
// ZLProtoTourPlanInfo -> ZLProtoTourPlanInfo (the server's copy).
constexpr const char* submitTourPlan = "topic_kvo_resource_submittourplan";
// -> ZLServerInfo: the answering server.
constexpr const char* serverInfo = "topic_kvo_server_info";
// ZLProtoMuralonVersionNotify {hostName, version} -> result 0 or versionIncompatible.
constexpr const char* versionCompatible = "topic_kvo_version_compatible";
// Server to a logged-in client, no body: wall details changed; answered with 0.
constexpr const char* muralonChanged = "topic_kvo_muralon_changed";

// Result codes of the server side.
constexpr int loginRefused = -401;
constexpr int notLoggedIn = -403;
constexpr int notFound = -404;
constexpr int versionIncompatible = -426;
constexpr int badRequest = -301;

}  // namespace Topics
}  // namespace Kvo
}  // namespace Zelmora
