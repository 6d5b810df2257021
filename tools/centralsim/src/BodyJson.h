// Message bodies as the simulator shows and takes them: a JSON object naming its
// structure in "type", checked against and encoded by the protocol library.
#pragma once

#include "Plinth/SharedBuffer.h"
#include "Protocol/ZLPacket.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace CentralSim {

class BodyJson {
public:
	// The structure a JSON object describes; empty, with why in error, when its type is
	// unknown or a member does not fit.
	static std::shared_ptr<Zelmora::Protocol::ZLPacket> toPacket(const nlohmann::json& body, std::string& error);
	// Body bytes for display: null when empty, the structure's JSON when it is one,
	// other JSON as it is, anything else as {"base64": "..."}.
	static nlohmann::json fromBytes(const Public::Plinth::SharedBuffer& bytes);
};

}  // namespace CentralSim
