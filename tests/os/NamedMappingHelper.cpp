// Helper process of the named-mapping tests. Modes (exit code 0 on success):
//   hold NAME WORD READYFILE   create or open NAME (32 bytes), write WORD at offset 0,
//                              create READYFILE, then wait to be killed
//   read NAME WORD             attach NAME read-only; 0 when word 0 equals WORD
//   attach-as UID NAME         switch to account UID, attach NAME read-write; 0 when attached
// Exit codes: 2 usage, 3 refused or absent, 4 wrong word, 5 set-up failed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <grp.h>
#include <unistd.h>

#include <QSharedMemory>

#include "os/NamedMapping.h"

using namespace Zelmora::Os;

int main(int argc, char** argv) {
	if (argc < 3) return 2;
	std::string mode = argv[1];
	if (mode == "hold" && argc == 5) {
		QSharedMemory memory;
		if (createOrOpenNamedMapping(memory, argv[2], 32, MappingAccess::Creator)) return 5;
		uint32_t word = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
		std::memcpy(memory.data(), &word, sizeof(word));
		FILE* ready = std::fopen(argv[4], "w");
		if (ready == nullptr) return 5;
		std::fclose(ready);
		for (;;) ::pause();
	}
	if (mode == "read" && argc == 4) {
		QSharedMemory memory;
		setNativeKey(memory, argv[2]);
		if (!memory.attach(QSharedMemory::ReadOnly)) return 3;
		uint32_t word = 0;
		std::memcpy(&word, memory.constData(), sizeof(word));
		return word == static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) ? 0 : 4;
	}
	if (mode == "attach-as" && argc == 4) {
		uid_t user = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
		if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) return 5;
		QSharedMemory memory;
		setNativeKey(memory, argv[3]);
		return memory.attach(QSharedMemory::ReadWrite) ? 0 : 3;
	}
	return 2;
}
