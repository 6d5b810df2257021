// Connection status reported by the network and message-queue classes.
#pragma once

namespace Public {
namespace Network {

enum NetStatus {
	NetStatus_Connected = 0,
	NetStatus_Disconnected = 1,
	NetStatus_Connecting = 2,
	NetStatus_Error = 3,
};

}  // namespace Network
}  // namespace Public
