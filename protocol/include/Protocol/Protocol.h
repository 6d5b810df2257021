// Every protocol structure of the system.
#pragma once

#include "Protocol/CommandStructures.h"
#include "Protocol/LayoutStructures.h"
#include "Protocol/MuralonStructures.h"
#include "Protocol/ThirdPartyStructures.h"
#include "Protocol/ZLPacket.h"
#include "Protocol/ZLServerInfo.h"
