/*
 * Reads the product name and server port from a small key=value file, starting from built-in
 * defaults. The file is the one named by an environment variable, else oem.ini beside the
 * executable. Trouble with the file or a single line is logged and does not stop the caller, who
 * gets a complete record in every case.
 */
#include "Plinth/OEMInfo.h"

#include "Base/Log.h"
#include "Plinth/File.h"
#include "Plinth/StringEx.h"

#include <cstdlib>
#include <sstream>

namespace Public {
namespace Plinth {

namespace {

const char defaultProductName[] = "Zelmora";
const uint16_t defaultServerPort = 8092;
const size_t maximumProductNameLength = 64;
// The file holds a few short lines; anything larger is no OEM file.
const size_t maximumFileBytes = 64 * 1024;

std::string trim(const std::string& text) {
	size_t start = text.find_first_not_of(" \t\r\n");
	if (start == std::string::npos) return std::string();
	size_t end = text.find_last_not_of(" \t\r\n");
	return text.substr(start, end - start + 1);
}

bool parsePort(const std::string& text, uint16_t& port) {
	// The length check comes before the conversion, so at most 99999 is parsed. "65536" and "0"
	// fail the range check below, and port is left untouched on failure.
	if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
	unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
	if (value < 1 || value > 65535) return false;
	port = static_cast<uint16_t>(value);
	return true;
}

// The name becomes part of folder, file, service and mapping names: no separators,
// quotes or control characters, and never a folder of its own like "..".
bool isFitProductName(const std::string& name) {
	if (name.empty() || name.size() > maximumProductNameLength || name == "." || name == "..") return false;
	// Read as unsigned: with a signed char, UTF-8 bytes from 0x80 up would be negative and fail
	// the control character test.
	for (unsigned char c : name)
		if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '"') return false;
	return true;
}

void logBadValue(const std::string& file, const std::string& key, const std::string& value, const std::string& used) {
	logPrint(LOG_Level_WARN, __FILE__, "OEMInfo::getOemInfo", __LINE__, "%s: bad %s \"%s\", using %s", file, key, value,
			 used);
}

}  // namespace

OEMDefine OEMInfo::getOemInfo() {
	OEMDefine record;
	record.productName = defaultProductName;
	record.serverPort = defaultServerPort;

	const char* chosen = std::getenv("ZL_OEM_FILE");
	// A variable set to nothing counts as not set.
	bool named = chosen != nullptr && *chosen != '\0';
	std::string path = named ? std::string(chosen) : File::getExcutableFileFullPath() + "/oem.ini";
	if (!File::access(path, 0)) {
		// Only a file asked for by name is reported missing; having no oem.ini is normal.
		if (named) logPrint(LOG_Level_WARN, __FILE__, "OEMInfo::getOemInfo", __LINE__, "%s is missing, using the defaults", path);
		return record;
	}

	std::string text;
	ErrorInfo loaded = File::loadAtMost(path, maximumFileBytes, text);
	if (loaded) {
		logPrint(LOG_Level_WARN, __FILE__, "OEMInfo::getOemInfo", __LINE__, "%s, using the defaults", loaded.errorMessage());
		return record;
	}
	std::istringstream lines(text);
	std::string line;
	bool first = true;
	while (std::getline(lines, line)) {
		// A UTF-8 byte order mark would otherwise become part of the first key.
		if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
		first = false;
		line = trim(line);
		// Section headings are skipped like comments, so a key counts the same under any section.
		if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
		// Splits at the first equals sign, so "a = b=c" gives key "a" and value "b=c".
		size_t equals = line.find('=');
		if (equals == std::string::npos) {
			logPrint(LOG_Level_WARN, __FILE__, "OEMInfo::getOemInfo", __LINE__, "%s: ignored line \"%s\"", path, line);
			continue;
		}
		std::string key = trim(line.substr(0, equals));
		std::string value = trim(line.substr(equals + 1));
		// Keys match in any letter case, and a later good value replaces an earlier one.
		if (StringEx::iequals(key, "productName")) {
			if (isFitProductName(value))
				record.productName = value;
			else
				logBadValue(path, key, value, defaultProductName);
		} else if (StringEx::iequals(key, "serverPort")) {
			uint16_t port = 0;
			if (parsePort(value, port))
				record.serverPort = port;
			else
				logBadValue(path, key, value, std::to_string(defaultServerPort));
		} else {
			logPrint(LOG_Level_WARN, __FILE__, "OEMInfo::getOemInfo", __LINE__, "%s: unknown key \"%s\"", path, key);
		}
	}
	return record;
}

}  // namespace Plinth
}  // namespace Public
