// The display role: "/ui" with the screen key, then optionally "recover" and
// "martrixid" with a matrix id. Runs on the main thread until the event loop ends.
#pragma once

#include <string>

struct UiOptions {
	bool recover = false;
	std::string matrixId;
};

// The options from position 3 on, compared without regard to case; "martrixid" as the
// last argument sets nothing; anything else is ignored.
UiOptions parseUiOptions(int argc, char** argv);

// The display process: the exit code of the event loop, or -1 when start-up fails.
int main_ui(int argc, char** argv);
