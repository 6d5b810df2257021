// Sends one request and prints the reply as one JSON line:
// {"code": ..., "text": "...", "body": ...}.
#pragma once

#include "Protocol/ZLPacket.h"
#include "SimClient.h"
#include "ZLMQ/Subject.h"

#include <memory>
#include <ostream>
#include <string>

namespace CentralSim {

class Sender {
public:
	// 0 when a reply came (whatever its code), 1 when none did (the library's own
	// failure codes: not connected, time-out, nobody serving, ...).
	static int send(SimClient& client, const Zelmora::MQ::Address& to, const std::string& topic,
					const Zelmora::Protocol::ZLPacket* body, int timeoutMs, std::ostream& out);
};

}  // namespace CentralSim
