// Helper process of the client mapping tests. Modes (exit code 0 on success):
//   host SERVICE LANGUAGE READYFILE   create the host mapping, create READYFILE, wait to be killed
//   read-screen ID NAME               attach the screen segment, parse the record; 0 when
//                                     its virtual screen's name is NAME
// Exit codes: 2 usage, 3 absent, 4 refused or unparsable, 5 wrong content.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <QSharedMemory>

#include "Muralon/ClientMappings.h"
#include "Protocol/ZLPacket.h"

using namespace Zelmora::Muralon;

int main(int argc, char** argv) {
	if (argc < 2) return 2;
	std::string mode = argv[1];
	if (mode == "host" && argc == 5) {
		QSharedMemory memory;
		uint32_t language = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
		if (createHostMapping(memory, argv[2], language, static_cast<uint32_t>(::getpid()))) return 4;
		FILE* ready = std::fopen(argv[4], "w");
		if (ready == nullptr) return 4;
		std::fclose(ready);
		for (;;) ::pause();
	}
	if (mode == "read-screen" && argc == 4) {
		QSharedMemory memory;
		setMappingKey(memory, screenSegmentName(argv[2]));
		if (!memory.attach(QSharedMemory::ReadWrite)) return 3;
		std::string payload;
		if (!readScreenSegmentPayload(memory, payload)) return 4;
		Zelmora::Protocol::ZLProtoMuralonCreateInfo info;
		if (!Zelmora::Protocol::ZLPacket::parseFromString(payload, &info, true)) return 4;
		return info.virtualScreen.config.name == argv[3] ? 0 : 5;
	}
	return 2;
}
