// Stands in for the module host in the watchdog's tests: records "pid N" in
// $ZL_STANDIN_RECORD and waits until it is ended (at the latest after a minute).
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

int main() {
	::alarm(60);
	const char* record = std::getenv("ZL_STANDIN_RECORD");
	if (record != nullptr) {
		std::ofstream file(record, std::ios::app);
		file << "pid " << ::getpid() << "\n";
	}
	for (;;) ::pause();
}
