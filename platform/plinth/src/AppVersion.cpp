/*
 * Builds a version record whose build time comes from text, reading the fields with one sscanf and
 * range-checking month through second before any is stored.
 */
#include "Base/AppVersion.h"

#include <cstdio>

namespace Public {
namespace Plinth {

namespace {

// "YYYY-MM-DD HH:MM:SS"; anything else leaves the record zero.
SystemTime parseBuildTime(const std::string& text) {
	SystemTime time;
	int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
	char tail = 0;
	// Exactly 6 conversions are wanted: trailing text also fills tail, so "2024-05-01 10:00:00x"
	// gives 7 and is refused. Second 60 admits a leap second.
	if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &year, &month, &day, &hour, &minute, &second, &tail) == 6 &&
		month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 && minute >= 0 &&
		minute <= 59 && second >= 0 && second <= 60) {
		time.year = year;
		time.month = month;
		time.day = day;
		time.hour = hour;
		time.minute = minute;
		time.second = second;
	}
	return time;
}

}  // namespace

AppVersion::AppVersion(const std::string& name, int major, int minor, int oem, int build,
					   const std::string& revision, const std::string& buildTime)
	: Version(major, minor, oem, build, revision), name(name), buildTime(parseBuildTime(buildTime)) {}

}  // namespace Plinth
}  // namespace Public
