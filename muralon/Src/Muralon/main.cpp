// Muralon's entry: the first argument chooses the role.
#include <cstdio>
#include <cstring>

#include "Muralon/MainUi.h"

int main(int argc, char** argv) {
	const char* role = argc >= 2 ? argv[1] : "";
	if (std::strcmp(role, "/ui") == 0) return main_ui(argc, argv);
	// The service, host and tray roles and the install commands are not part of this build.
	std::fprintf(stderr, "Muralon: the role '%s' is not available in this build\n", role);
	return -1;
}
