// A message-queue identity (role and name) and the server systems it knows. The
// systems file is a JSON array of {"id", "name", "address", "port"}; it lives at
// $ZL_SYSTEMS_FILE, else $ZL_CLIENT_DIR/systems.json, else
// /var/lib/zelmora/client/systems.json, and is read again whenever it changed; a file
// over 1 MiB is not read.
#pragma once

#include "Plinth/ErrorInfo.h"
#include "Plinth/Network/IOWorker.h"
#include "Protocol/ZLServerInfo.h"
#include "ZLMQ/Subject.h"
#include "ZLMQ/ZLMQDefine.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zelmora {
namespace MQ {

class ZLSystem {
public:
	// Servers of one system by "address:port"; systems by id.
	typedef std::map<std::string, std::shared_ptr<ZLServerInfo>> ServerList;
	typedef std::map<std::string, ServerList> SystemList;

	// worker: the pool the handlers of this identity's connections run on (may be null).
	ZLSystem(const std::shared_ptr<Public::Network::IOWorker>& worker, KvoProtoZLMQRoleType role, const std::string& name);
	virtual ~ZLSystem();
	ZLSystem(const ZLSystem&) = delete;
	ZLSystem& operator=(const ZLSystem&) = delete;

	KvoProtoZLMQRoleType role() const { return role_; }
	const std::string& name() const { return name_; }
	Address address() const { return Address(role_, name_); }
	std::shared_ptr<Public::Network::IOWorker> worker() const { return worker_; }

	// Every system of the systems file, each record a fresh copy (id and name in
	// node.identity, address in node.detail.mqAddress and both address lists, port in
	// node.detail.port, selected set). A missing or
	// malformed file is MQError_SystemsFile and leaves systems empty; entries without
	// id, address or a valid port are skipped (and logged once).
	Public::Plinth::ErrorInfo getAllSystemList(SystemList& systems);
	// The servers of one system; MQError_UnknownSystem when the file does not list it.
	Public::Plinth::ErrorInfo getSystemServers(const std::string& systemId, ServerList& servers);

	// Where the systems file is looked for now.
	static std::string systemsFilePath();

private:
	struct PrivateData;

	std::shared_ptr<Public::Network::IOWorker> worker_;
	KvoProtoZLMQRoleType role_;
	std::string name_;
	std::unique_ptr<PrivateData> data_;
};

}  // namespace MQ
}  // namespace Zelmora
