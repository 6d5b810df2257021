/*
 * Answers which message-queue servers belong to which system, from a JSON file whose path comes
 * from the environment. Both queries take the mutex, refresh the private data from the file, and
 * then hand out copies of the server records. The mutex is held across the file access as well, so
 * concurrent queries wait for each other. A failure of the whole file is kept as the result and
 * returned to the caller, while a faulty single entry is only logged and left out.
 */
#include "ZLMQ/ZLSystem.h"

#include "Base/Log.h"
#include "Plinth/File.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <mutex>

namespace Zelmora {
namespace MQ {

using Public::Plinth::ErrorInfo;
using Public::Plinth::logPrint;
using Public::Plinth::LOG_Level_WARN;

namespace {

const char defaultClientDir[] = "/var/lib/zelmora/client";
// Far more than any list of servers needs; what is read is parsed whole into memory.
const size_t maxSystemsFileBytes = 1024 * 1024;

// Parses the file's text; problems with single entries go into notes.
ErrorInfo parseSystems(const std::string& path, const std::string& content, ZLSystem::SystemList& systems,
					   std::vector<std::string>& notes) {
	// With exceptions turned off, broken text comes back as a discarded value, which the next line
	// turns into an error.
	nlohmann::json doc = nlohmann::json::parse(content, nullptr, false);
	if (doc.is_discarded()) return ErrorInfo(MQError_SystemsFile, "systems file is not valid JSON: " + path);
	if (!doc.is_array()) return ErrorInfo(MQError_SystemsFile, "systems file must hold a JSON array: " + path);
	for (size_t i = 0; i < doc.size(); ++i) {
		const nlohmann::json& entry = doc[i];
		std::string where = "entry " + std::to_string(i) + " of " + path;
		if (!entry.is_object()) {
			notes.push_back(where + " is not an object");
			continue;
		}
		// Leaves value untouched when the key is missing or does not hold a string.
		auto text = [&entry](const char* key, std::string& value) {
			auto it = entry.find(key);
			if (it == entry.end() || !it->is_string()) return false;
			value = it->get<std::string>();
			return true;
		};
		std::string id, name, address;
		if (!text("id", id) || id.empty()) {
			notes.push_back(where + " has no \"id\" text");
			continue;
		}
		if (!text("address", address) || address.empty()) {
			notes.push_back(where + " has no \"address\" text");
			continue;
		}
		auto port = entry.find("port");
		// The type test must come before get, which throws on a string. 4222.0 is refused too,
		// since JSON numbers with a fraction part are not integers here.
		if (port == entry.end() || !port->is_number_integer() || port->get<long long>() < 1 || port->get<long long>() > 65535) {
			notes.push_back(where + " has no \"port\" between 1 and 65535");
			continue;
		}
		// The id stands in only when the name is missing or not text; an empty name in the file
		// stays empty.
		if (!text("name", name)) name = id;
		std::shared_ptr<ZLServerInfo> server = std::make_shared<ZLServerInfo>();
		server->node.identity.id = id;
		server->node.identity.name = name;
		server->node.detail.systemId = id;
		server->node.detail.name = name;
		server->node.detail.mqAddress = address;
		server->node.detail.addresses.push_back(address);
		server->node.detail.port = static_cast<uint32_t>(port->get<long long>());
		server->node.selection.selected = true;  // the file lists the servers clients talk to
		server->addresses.push_back(address);
		systems[id][address + ":" + std::to_string(server->node.detail.port)] = server;
	}
	return ErrorInfo();
}

// Clones each record instead of sharing the pointer, so callers can change what they receive
// without altering the stored list, which other threads may be reading under the mutex.
void copySystems(const ZLSystem::SystemList& from, ZLSystem::SystemList& to) {
	to.clear();
	for (const auto& system : from)
		for (const auto& server : system.second) to[system.first][server.first] = std::make_shared<ZLServerInfo>(*server.second);
}

}  // namespace

struct ZLSystem::PrivateData {
	// Guards all members below; refresh does not lock by itself, so its caller must hold it.
	std::mutex mutex;
	bool loaded = false;
	std::string path;
	bool present = false;
	std::string content;
	SystemList systems;
	// Outcome of the last load, returned by later queries as well.
	ErrorInfo result;

	// Reads the file and parses it again only when its path or bytes changed; logs
	// its problems once per change.
	void refresh() {
		std::string nowPath = systemsFilePath();
		std::string nowContent;
		ErrorInfo loaded = Public::Plinth::File::loadAtMost(nowPath, maxSystemsFileBytes, nowContent);
		bool nowPresent = !loaded;
		if (loaded && nowPath == path && nowPresent == present && nowContent == content) return;
		loaded = true;
		path = nowPath;
		present = nowPresent;
		content.swap(nowContent);
		systems.clear();
		std::vector<std::string> notes;
		if (!present)
			result = ErrorInfo(MQError_SystemsFile, "systems file cannot be read: " + loaded.errorMessage());
		else
			result = parseSystems(path, content, systems, notes);
		// Only a failure of the whole file ends up here and empties the list; skipped entries
		// arrive as notes and leave the good ones in place.
		if (result) {
			systems.clear();
			logPrint(LOG_Level_WARN, __FILE__, __FUNCTION__, __LINE__, "%s", result.errorMessage());
		}
		for (const std::string& note : notes) logPrint(LOG_Level_WARN, __FILE__, __FUNCTION__, __LINE__, "skipped: %s", note);
	}
};

ZLSystem::ZLSystem(const std::shared_ptr<Public::Network::IOWorker>& worker, KvoProtoZLMQRoleType role, const std::string& name)
	: worker_(worker), role_(role), name_(name), data_(new PrivateData) {}

ZLSystem::~ZLSystem() {}

ErrorInfo ZLSystem::getAllSystemList(SystemList& systems) {
	std::lock_guard<std::mutex> lock(data_->mutex);
	data_->refresh();
	copySystems(data_->systems, systems);
	// On failure the caller gets an empty list together with the error.
	return data_->result;
}

ErrorInfo ZLSystem::getSystemServers(const std::string& systemId, ServerList& servers) {
	std::lock_guard<std::mutex> lock(data_->mutex);
	data_->refresh();
	// Cleared before any error return, so no servers from an earlier call survive a failure.
	servers.clear();
	if (data_->result) return data_->result;
	auto it = data_->systems.find(systemId);
	if (it == data_->systems.end())
		return ErrorInfo(MQError_UnknownSystem, "system \"" + systemId + "\" is not in " + data_->path);
	for (const auto& server : it->second) servers[server.first] = std::make_shared<ZLServerInfo>(*server.second);
	return ErrorInfo();
}

// The full file path wins over the directory, and an empty variable counts as unset. Trailing
// slashes are dropped, so "/srv/zl//" gives "/srv/zl/systems.json". The environment is read on
// each refresh, not once at construction.
std::string ZLSystem::systemsFilePath() {
	const char* file = std::getenv("ZL_SYSTEMS_FILE");
	if (file != nullptr && *file != '\0') return file;
	const char* dir = std::getenv("ZL_CLIENT_DIR");
	std::string folder = dir != nullptr && *dir != '\0' ? dir : defaultClientDir;
	while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
	return folder + "/systems.json";
}

}  // namespace MQ
}  // namespace Zelmora
