/*
 * Answers the client SDK's requests from a Scenario kept in memory. attach subscribes one handler
 * per topic; a handler holds the one mutex while it checks the request, looks up its data and ends
 * in PrivateData::answer, which logs the request and builds the response. onLogin fills the list
 * of addresses that the wall, screen, view and tour plan handlers check and that
 * announceMuralonChanged sends to. Calls that subscribe, unsubscribe or push are made with the
 * mutex released.
 */
#include "CentralSimSdk/Server.h"

#include <cstdio>
#include <mutex>
#include <random>
#include <sstream>

#include "KvoSDK/KvoSdkTopics.h"
#include "Protocol/ThirdPartyStructures.h"
#include "ZLMQ/Connection.h"

using Public::Plinth::ErrorInfo;
using Zelmora::MQ::Address;
using Zelmora::MQ::Message;
using namespace Zelmora::Protocol;
namespace Topics = Zelmora::Kvo::Topics;

namespace CentralSimSdk {

namespace {

// Equal length and bytes, in time that does not depend on where they differ.
bool sameSecret(const std::string& a, const std::string& b) {
	size_t length = a.size() > b.size() ? a.size() : b.size();
	// Length is judged separately because the loop pads the shorter text with zero bytes; without
	// this flag "a" and "a" followed by a zero byte would match.
	unsigned char difference = a.size() == b.size() ? 0 : 1;
	for (size_t i = 0; i < length; ++i) {
		unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
		unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
		// Differences are only gathered, never acted on, so the loop has no early exit.
		difference |= static_cast<unsigned char>(x ^ y);
	}
	return difference == 0;
}

// Reads two to four numeric parts and sets missing ones to zero: "1.2" gives {1,2,0,0}, while "1",
// "1." and "1.x" are refused. parts is written only on success.
bool parseVersion(const std::string& text, unsigned (&parts)[4]) {
	unsigned values[4] = {0, 0, 0, 0};
	int count = 0;
	size_t position = 0;
	while (count < 4) {
		size_t end = text.find('.', position);
		std::string piece = text.substr(position, end == std::string::npos ? std::string::npos : end - position);
		// Nine digits at most, since 999999999 fits a 32-bit unsigned and ten digits might not.
		// With the digits-only test this also keeps stoul from throwing.
		if (piece.empty() || piece.size() > 9 || piece.find_first_not_of("0123456789") != std::string::npos) return false;
		values[count++] = static_cast<unsigned>(std::stoul(piece));
		if (end == std::string::npos) break;
		position = end + 1;
	}
	if (count < 2) return false;
	for (int i = 0; i < 4; ++i) parts[i] = values[i];
	return true;
}

// The first differing part decides, compared as a number, so 1.10 is above 1.9. Returns -1, 0 or
// 1.
int compareVersions(const unsigned (&a)[4], const unsigned (&b)[4]) {
	for (int i = 0; i < 4; ++i) {
		if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
	}
	return 0;
}

// Joins four 32-bit random values into 32 hex digits. The padding keeps the length fixed: 0x1f
// becomes "0000001f". Each piece needs eight characters and a terminating zero.
std::string randomToken() {
	std::random_device device;
	std::ostringstream out;
	for (int i = 0; i < 4; ++i) {
		char piece[9];
		std::snprintf(piece, sizeof(piece), "%08x", device());
		out << piece;
	}
	return out.str();
}

}  // namespace

// None of the methods here locks; the caller holds mutex for the call and for as long as it uses a
// returned pointer.
struct Server::PrivateData {
	mutable std::mutex mutex;
	Scenario scenario;
	// Null while detached, and until attach has made all its subscriptions.
	std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> client;
	// Holds an address at most once, because onLogin removes the sender before adding it.
	std::vector<Address> loggedIn;
	// Unlike the logins, this log and the submitted plans are kept across detach and a new attach.
	std::vector<Received> received;
	std::vector<ZLProtoTourPlanInfo> submitted;

	bool isLoggedIn(const Address& who) const {
		for (const Address& address : loggedIn) {
			if (address == who) return true;
		}
		return false;
	}
	// Records the request and builds its response.
	std::shared_ptr<Message> answer(const std::shared_ptr<Message>& request, const std::string& summary,
									const ErrorInfo& result, const ZLPacket* body) {
		Received entry;
		entry.topic = request->topic();
		entry.from = Zelmora::MQ::Subject::addressText(request->from());
		entry.summary = summary;
		entry.result = result.errorCode();
		received.push_back(entry);
		// An ErrorInfo tests true when it holds an error, so a refusal never carries a body.
		return request->buildResponse(result, result ? nullptr : body);
	}
	// Parses the request's body and checks that its sender is logged in. Null when the
	// request may go on, with summary = summaryOf(body); else the refusal to send.
	template <typename Body, typename Summary>
	std::shared_ptr<Message> refusal(const std::shared_ptr<Message>& request, Body& body, Summary summaryOf,
									 std::string& summary) {
		// Parsing comes before the login check, so a malformed request gets badRequest even from a
		// sender that is not logged in.
		if (!request->parseBody(&body, false))
			return answer(request, "", ErrorInfo(Topics::badRequest, "protocol parse fail"), nullptr);
		// Set before the login check, so that the log shows what a refused sender asked for.
		summary = summaryOf(body);
		if (!isLoggedIn(request->from()))
			return answer(request, summary, ErrorInfo(Topics::notLoggedIn, "not logged in"), nullptr);
		return nullptr;
	}
	// The same for a request that carries an id: summary is "<key>=<id>".
	std::shared_ptr<Message> idRefusal(const std::shared_ptr<Message>& request, ZLProtoString& id, const std::string& key,
									   std::string& summary) {
		// With key "wall" and id "w1" the summary is "wall=w1". Capturing key by reference is
		// enough, since refusal calls the lambda before it returns.
		return refusal(request, id, [&key](const ZLProtoString& body) { return key + "=" + body.value; }, summary);
	}
	// Answers with the entry of items under id, or notFound with the text missing.
	template <typename Items>
	std::shared_ptr<Message> answerEntry(const std::shared_ptr<Message>& request, const std::string& summary,
										 const Items& items, const std::string& id, const char* missing) {
		auto found = items.find(id);
		if (found == items.end()) return answer(request, summary, ErrorInfo(Topics::notFound, missing), nullptr);
		return answer(request, summary, ErrorInfo(), &found->second);
	}
	// The pointer leads into scenario.walls, which updateWall can overwrite or reallocate, so it
	// must not outlive the lock. If ids repeat, the first wall wins.
	const Scenario::Wall* findWall(const std::string& id) const {
		for (const Scenario::Wall& wall : scenario.walls) {
			if (wall.id == id) return &wall;
		}
		return nullptr;
	}
	// The wall holding the screen, and the screen in it.
	const Scenario::Wall* findScreen(const std::string& screenId, const ZLProtoMuralonVirtualScreen** screen) const {
		// The screen pointer is written only on a match, so callers test the returned wall before
		// they use it.
		for (const Scenario::Wall& wall : scenario.walls) {
			for (const ZLProtoMuralonVirtualScreen& candidate : wall.detail.info.screens.screens) {
				if (candidate.config.id == screenId) {
					*screen = &candidate;
					return &wall;
				}
			}
		}
		return nullptr;
	}
};

// Keeps its own copy, so updateWall changes this server's walls and not the caller's scenario.
Server::Server(const Scenario& scenario) : data_(new PrivateData) { data_->scenario = scenario; }

// Handlers use data_, so they have to be stopped before the members are destroyed.
Server::~Server() { detach(); }

ErrorInfo Server::attach(const std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient>& client) {
	// Checked before detach, so a null client leaves an earlier attachment serving.
	if (!client) return ErrorInfo(-1, "no connection client");
	detach();
	struct Route {
		const char* topic;
		std::shared_ptr<Message> (Server::*handler)(const std::shared_ptr<Message>&);
	};
	// A new topic needs a line here and a handler of the same signature; the loop below does the
	// rest.
	const Route routes[] = {
		{Topics::login, &Server::onLogin},
		{Topics::muralonDetails, &Server::onMuralonDetails},
		{Topics::muralonDetail, &Server::onMuralonDetail},
		{Topics::virtualScreen, &Server::onVirtualScreen},
		{Topics::virtualScreenWall, &Server::onVirtualScreenWall},
		{Topics::viewInfo, &Server::onViewInfo},
		{Topics::tourPlanInfo, &Server::onTourPlanInfo},
		{Topics::submitTourPlan, &Server::onSubmitTourPlan},
		{Topics::serverInfo, &Server::onServerInfo},
		{Topics::versionCompatible, &Server::onVersionCompatible},
	};
	for (const Route& route : routes) {
		ErrorInfo result = client->subscribe(route.topic, this, route.handler);
		if (result) {
			// All or nothing: one failed subscription drops those already made. The earlier
			// attachment is gone by then, so the server is left detached.
			client->unsubcribe(this);
			return result;
		}
	}
	std::lock_guard<std::mutex> lock(data_->mutex);
	data_->client = client;
	return ErrorInfo();
}

// A second call finds no client and does nothing more. Clearing the logins means that clients must
// log in again after a new attach.
void Server::detach() {
	std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> client;
	{
		std::lock_guard<std::mutex> lock(data_->mutex);
		client.swap(data_->client);
		data_->loggedIn.clear();
	}
	// Called without the mutex because it waits for running handlers, and those may themselves be
	// waiting for the mutex.
	if (client) client->unsubcribe(this);
}

void Server::updateWall(const Scenario::Wall& wall) {
	{
		std::lock_guard<std::mutex> lock(data_->mutex);
		bool replaced = false;
		// There is no break, so every wall with this id is replaced if the scenario lists it more
		// than once.
		for (Scenario::Wall& existing : data_->scenario.walls) {
			if (existing.id == wall.id) {
				existing = wall;
				replaced = true;
			}
		}
		if (!replaced) data_->scenario.walls.push_back(wall);
	}
	// Outside the block above because it locks the same mutex, which is not recursive.
	announceMuralonChanged();
}

// Takes copies of the client and the addresses under the lock and pushes after releasing it, so
// handlers are not held up by the sending. A login or detach in between does not change the list
// in use.
int Server::announceMuralonChanged() {
	std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> client;
	std::vector<Address> targets;
	{
		std::lock_guard<std::mutex> lock(data_->mutex);
		client = data_->client;
		targets = data_->loggedIn;
	}
	std::shared_ptr<Zelmora::MQ::Connection> connection = client ? client->connection() : nullptr;
	if (!connection) return 0;
	// Counts pushes that return non-zero, not answers: with three targets and one push returning 0
	// the result is 2.
	int told = 0;
	for (const Address& target : targets) {
		// The answer does not matter; a client that is gone simply does not answer.
		if (connection->pushMessageRequestTo(target, Topics::muralonChanged, nullptr, nullptr,
											 Zelmora::MQ::ZLProtoMessageLevel_Normal,
											 Zelmora::MQ::Connection::ResponseCallback(), 3000) != 0)
			++told;
	}
	return told;
}

// Returns a copy made under the lock, so the caller can read it while handlers go on adding
// entries. The two getters below do the same.
std::vector<Server::Received> Server::received() const {
	std::lock_guard<std::mutex> lock(data_->mutex);
	return data_->received;
}

std::vector<Address> Server::loggedInClients() const {
	std::lock_guard<std::mutex> lock(data_->mutex);
	return data_->loggedIn;
}

std::vector<ZLProtoTourPlanInfo> Server::submittedTourPlans() const {
	std::lock_guard<std::mutex> lock(data_->mutex);
	return data_->submitted;
}

std::shared_ptr<Message> Server::onLogin(const std::shared_ptr<Message>& request) {
	ZLProtosNewSystemInfo login;
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (!request->parseBody(&login, false))
		return data_->answer(request, "unparsable login", ErrorInfo(Topics::badRequest, "protocol parse fail"), nullptr);
	bool accepted = false;
	// The single & evaluates both sides, so the password is compared even when the name already
	// differs, and a match does not end the loop.
	for (const Scenario::User& user : data_->scenario.users) {
		// Every user is compared, so that the time does not tell which names exist.
		bool match = sameSecret(user.name, login.userName) & sameSecret(user.password, login.password);
		accepted = accepted || match;
	}
	const Address& who = request->from();
	std::vector<Address>& loggedIn = data_->loggedIn;
	// Runs before the result is looked at: a refused login also ends the sender's earlier one, and
	// a repeated good login leaves one entry. erase returns the next position, so the iterator
	// stays valid.
	for (auto it = loggedIn.begin(); it != loggedIn.end();) it = (*it == who) ? loggedIn.erase(it) : it + 1;
	std::string summary = "user=" + login.userName;
	if (!accepted)
		return data_->answer(request, summary, ErrorInfo(Topics::loginRefused, "wrong user name or password"), nullptr);
	// Later requests are recognised by this sender address.
	loggedIn.push_back(who);
	ZLProtoLoginResponse response;
	response.userId = "user:" + login.userName;
	response.userName = login.userName;
	response.token = randomToken();
	response.serverVersion = data_->scenario.server.node.detail.version;
	return data_->answer(request, summary, ErrorInfo(), &response);
}

// Does not parse a body, so it makes the login check itself and does not go through refusal. A
// scenario without walls gives a successful, empty list.
std::shared_ptr<Message> Server::onMuralonDetails(const std::shared_ptr<Message>& request) {
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (!data_->isLoggedIn(request->from()))
		return data_->answer(request, "", ErrorInfo(Topics::notLoggedIn, "not logged in"), nullptr);
	ZLProtoMuralonDetails details;
	for (const Scenario::Wall& wall : data_->scenario.walls) details.details.push_back(wall.detail);
	return data_->answer(request, "", ErrorInfo(), &details);
}

std::shared_ptr<Message> Server::onMuralonDetail(const std::shared_ptr<Message>& request) {
	ZLProtoString id;
	std::string summary;
	std::lock_guard<std::mutex> lock(data_->mutex);
	// A refusal has already been logged by answer, so it is returned as it is. On success id and
	// summary are filled in for the steps below.
	if (auto refusal = data_->idRefusal(request, id, "wall", summary)) return refusal;
	const Scenario::Wall* wall = data_->findWall(id.value);
	if (wall == nullptr) return data_->answer(request, summary, ErrorInfo(Topics::notFound, "no such wall"), nullptr);
	return data_->answer(request, summary, ErrorInfo(), &wall->detail);
}

std::shared_ptr<Message> Server::onVirtualScreen(const std::shared_ptr<Message>& request) {
	ZLProtoString id;
	std::string summary;
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (auto refusal = data_->idRefusal(request, id, "screen", summary)) return refusal;
	const ZLProtoMuralonVirtualScreen* screen = nullptr;
	const Scenario::Wall* wall = data_->findScreen(id.value, &screen);
	if (wall == nullptr) return data_->answer(request, summary, ErrorInfo(Topics::notFound, "no such screen"), nullptr);
	ZLProtoVirtualScreenInfo info;
	info.screen = *screen;
	// Takes the first status whose text1 equals the screen id. Without one, info keeps its default
	// status and the request still succeeds.
	for (const ZLProtoVirtualScreenStatusInfo& status : wall->detail.statuses.items) {
		if (status.text1 == id.value) {
			info.status = status;
			break;
		}
	}
	return data_->answer(request, summary, ErrorInfo(), &info);
}

std::shared_ptr<Message> Server::onVirtualScreenWall(const std::shared_ptr<Message>& request) {
	ZLProtoString id;
	std::string summary;
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (auto refusal = data_->idRefusal(request, id, "screen", summary)) return refusal;
	const ZLProtoMuralonVirtualScreen* screen = nullptr;
	const Scenario::Wall* wall = data_->findScreen(id.value, &screen);
	if (wall == nullptr) return data_->answer(request, summary, ErrorInfo(Topics::notFound, "no such screen"), nullptr);
	// Sends the wall's info, where onMuralonDetail sends its detail; the screen itself serves only
	// to find the wall.
	return data_->answer(request, summary, ErrorInfo(), &wall->info);
}

std::shared_ptr<Message> Server::onViewInfo(const std::shared_ptr<Message>& request) {
	ZLProtoString id;
	std::string summary;
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (auto refusal = data_->idRefusal(request, id, "view", summary)) return refusal;
	// The map entry is passed by address, which is valid because the lock is held until the
	// response has been built.
	return data_->answerEntry(request, summary, data_->scenario.views, id.value, "no such view");
}

std::shared_ptr<Message> Server::onTourPlanInfo(const std::shared_ptr<Message>& request) {
	ZLProtoString id;
	std::string summary;
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (auto refusal = data_->idRefusal(request, id, "tourPlan", summary)) return refusal;
	return data_->answerEntry(request, summary, data_->scenario.tourPlans, id.value, "no such tour plan");
}

std::shared_ptr<Message> Server::onSubmitTourPlan(const std::shared_ptr<Message>& request) {
	ZLProtoTourPlanInfo plan;
	std::string summary;
	std::lock_guard<std::mutex> lock(data_->mutex);
	auto nameOf = [](const ZLProtoTourPlanInfo& body) { return "tourPlan=" + body.text1; };
	if (auto refusal = data_->refusal(request, plan, nameOf, summary)) return refusal;
	// Each submission is appended, repeats included. It does not enter scenario.tourPlans, so
	// onTourPlanInfo will not find it there.
	data_->submitted.push_back(plan);
	return data_->answer(request, summary, ErrorInfo(), &plan);
}

// Makes no login check, so a client can ask before it logs in; the same holds for
// onVersionCompatible.
std::shared_ptr<Message> Server::onServerInfo(const std::shared_ptr<Message>& request) {
	std::lock_guard<std::mutex> lock(data_->mutex);
	return data_->answer(request, "", ErrorInfo(), &data_->scenario.server);
}

std::shared_ptr<Message> Server::onVersionCompatible(const std::shared_ptr<Message>& request) {
	ZLProtoMuralonVersionNotify notice;
	std::lock_guard<std::mutex> lock(data_->mutex);
	unsigned version[4], low[4], high[4];
	// The version is parsed only if the body was; either failure gives badRequest.
	if (!request->parseBody(&notice, false) || !parseVersion(notice.version, version))
		return data_->answer(request, "version=" + notice.version, ErrorInfo(Topics::badRequest, "no version"), nullptr);
	std::string summary = "version=" + notice.version;
	// Both limits are inclusive: with 1.2 to 1.10, version 1.5 becomes {1,5,0,0} and passes, as
	// does 1.10 itself. A limit that cannot be parsed makes every version incompatible.
	bool inRange = parseVersion(data_->scenario.minVersion, low) && parseVersion(data_->scenario.maxVersion, high) &&
				   compareVersions(version, low) >= 0 && compareVersions(version, high) <= 0;
	if (!inRange)
		return data_->answer(request, summary, ErrorInfo(Topics::versionIncompatible, "version not supported"), nullptr);
	// Success has no body; the result code alone is the answer.
	return data_->answer(request, summary, ErrorInfo(), nullptr);
}

}  // namespace CentralSimSdk
