// Prints, one a line, the variables left after forgetCallerChosenSettings, then
// "elevated 0|1".
#include "os/Elevation.h"

#include <cstdio>

extern char** environ;

int main() {
	bool elevated = Zelmora::Os::elevatedForCaller();
	Zelmora::Os::forgetCallerChosenSettings();
	for (char** entry = environ; *entry != nullptr; ++entry) std::printf("%s\n", *entry);
	std::printf("elevated %d\n", elevated ? 1 : 0);
	return 0;
}
