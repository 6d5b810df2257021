// The systems file of any content: every server it yields has an id, an address and a
// port of 1-65535, filed under its own id and "address:port".
#include "FuzzCheck.h"
#include "FuzzFile.h"
#include "ZLMQ/ZLSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Zelmora::MQ;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
	setenv("ZL_SYSTEMS_FILE", fuzzScratchPath().c_str(), 1);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	writeFuzzScratch(data, size);
	// A new identity each time: one that read the file before would skip bytes it saw.
	ZLSystem system(nullptr, KvoProtoZLMQRoleType(2), "fuzz");
	ZLSystem::SystemList systems;
	Public::Plinth::ErrorInfo result = system.getAllSystemList(systems);
	if (result) FUZZ_CHECK(systems.empty());
	for (const auto& entry : systems) {
		FUZZ_CHECK(!entry.first.empty() && !entry.second.empty());
		for (const auto& server : entry.second) {
			FUZZ_CHECK(server.second != nullptr);
			const auto& detail = server.second->node.detail;
			FUZZ_CHECK(detail.systemId == entry.first);
			FUZZ_CHECK(!detail.mqAddress.empty());
			FUZZ_CHECK(detail.port >= 1 && detail.port <= 65535);
			FUZZ_CHECK(server.first == detail.mqAddress + ":" + std::to_string(detail.port));
		}
	}
	return 0;
}
