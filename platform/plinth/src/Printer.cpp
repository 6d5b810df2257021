/*
 * Turns a printf-style format and a list of typed values into one finished log line and hands it
 * to the LogWriter. printer builds the message with formatLogMessage, cuts it if too long, lets
 * formatLogLine add time, level and source, then posts the text with its day number. The format is
 * never passed to the C library as it stands: each conversion is rebuilt to suit the type actually
 * passed, and missing values print nothing.
 */
#include "Plinth/Printer.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "LocalTime_p.h"
#include "LogFormat_p.h"
#include "LogWriter.h"

namespace Public {
namespace Plinth {

namespace {

// Upper bound for width and precision, so a format cannot ask for megabytes of padding.
const long long maxFieldWidth = 1024;
const size_t maxMessageBytes = 64 * 1024;

// snprintf returns the full length even when the buffer is too small. Up to 127 characters fit the
// first buffer; longer text is printed a second time into a string of the exact size. The
// conversion must match T, which the callers see to.
template <typename T>
std::string printOne(const std::string& conversionText, T value) {
	char small[128];
	int length = std::snprintf(small, sizeof(small), conversionText.c_str(), value);
	if (length < 0) return std::string();
	if (static_cast<size_t>(length) < sizeof(small)) return std::string(small, static_cast<size_t>(length));
	// One byte more for the terminator, which the resize below takes off again.
	std::string large(static_cast<size_t>(length) + 1, '\0');
	std::snprintf(&large[0], large.size(), conversionText.c_str(), value);
	large.resize(static_cast<size_t>(length));
	return large;
}

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool isLengthModifier(char c) {
	return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

long long clampField(long long value) { return value > maxFieldWidth ? maxFieldWidth : value; }

// Reads digits; the number stops growing at the clamp so that no count can overflow.
long long readNumber(const std::string& text, size_t& i) {
	long long number = 0;
	while (i < text.size() && isDigit(text[i])) {
		// All digits are consumed even after the clamp: "99999" goes 9, 99, 999, 1024, 1024.
		number = clampField(number * 10 + (text[i] - '0'));
		++i;
	}
	return number;
}

const char* levelName(int level) {
	switch (level) {
		case 0: return "NONE";
		case 1: return "FATAL";
		case 2: return "ERROR";
		case 3: return "WARN";
		case 4: return "INFO";
		case 5: return "DEBUG";
		case 6: return "TRACE";
		default: return nullptr;
	}
}

// Keeps one line per call: line breaks and other control characters become escapes.
void appendEscaped(std::string& out, const std::string& text) {
	static const char hexDigits[] = "0123456789abcdef";
	// Unsigned, so that the shift below gives an index from 0 to 15. Bytes from 0x80 up pass
	// unchanged, which keeps UTF-8 text readable; an escape byte becomes \x1b.
	for (unsigned char c : text) {
		if (c == '\n') {
			out += "\\n";
		} else if (c == '\r') {
			out += "\\r";
		} else if ((c < 0x20 && c != '\t') || c == 0x7f) {
			out += "\\x";
			out += hexDigits[c >> 4];
			out += hexDigits[c & 0x0f];
		} else {
			out += static_cast<char>(c);
		}
	}
}

}  // namespace

// Walks the format once, parsing flags, width, precision and length modifiers in printf's order.
// Values are used up from firstValue on: "%3d|%s" with only the value 7 gives "  7|". Surplus
// values are ignored.
std::string formatLogMessage(const std::string& format, const std::vector<Value>& values, size_t firstValue) {
	std::string out;
	size_t next = firstValue;
	auto takeValue = [&]() -> const Value* { return next < values.size() ? &values[next++] : nullptr; };
	size_t i = 0;
	const size_t n = format.size();
	while (i < n) {
		if (format[i] != '%') {
			out += format[i++];
			continue;
		}
		const size_t specStart = i++;
		if (i >= n) {
			out += '%';
			break;
		}
		if (format[i] == '%') {
			out += '%';
			++i;
			continue;
		}
		std::string flags;
		while (i < n && isFlag(format[i])) {
			// Repeated flags are kept once, so the rebuilt conversion stays short whatever the
			// format holds.
			if (flags.find(format[i]) == std::string::npos) flags += format[i];
			++i;
		}
		long long width = -1;
		if (i < n && format[i] == '*') {
			++i;
			if (const Value* value = takeValue()) {
				long long requested = value->toInt64();
				// As in printf, a negative width means left-aligned: -8 becomes the flag '-' and
				// width 8. The smallest value has no positive counterpart, so it goes straight to
				// the limit.
				if (requested < 0) {
					if (flags.find('-') == std::string::npos) flags += '-';
					requested = requested == std::numeric_limits<long long>::min() ? maxFieldWidth : -requested;
				}
				width = clampField(requested);
			}
		} else if (i < n && isDigit(format[i])) {
			width = readNumber(format, i);
		}
		long long precision = -1;
		if (i < n && format[i] == '.') {
			++i;
			precision = 0;
			if (i < n && format[i] == '*') {
				++i;
				if (const Value* value = takeValue()) {
					long long requested = value->toInt64();
					// A negative precision counts as none given, as in printf.
					precision = requested < 0 ? -1 : clampField(requested);
				}
			} else {
				precision = readNumber(format, i);
			}
		}
		// Length modifiers are dropped from the output conversion; they only decide how a negative
		// number looks under the unsigned conversions.
		bool wide = false;
		while (i < n && isLengthModifier(format[i])) {
			if (format[i] != 'h') wide = true;
			++i;
		}
		if (i >= n) {
			// An unfinished conversion at the end is printed as written.
			out.append(format, specStart, std::string::npos);
			break;
		}
		const char conversion = format[i++];
		// printf leaves '#' on integers, strings and characters and '0' on the latter undefined.
		std::string allowedFlags;
		for (char flag : flags) {
			bool integerOrText = conversion == 'd' || conversion == 'i' || conversion == 's' || conversion == 'c';
			bool text = conversion == 's' || conversion == 'c';
			if ((flag == '#' && integerOrText) || (flag == '0' && text)) continue;
			allowedFlags += flag;
		}
		std::string conversionText = "%" + allowedFlags;
		if (width >= 0) conversionText += std::to_string(width);
		// printf does not define a precision for 'c'.
		if (precision >= 0 && conversion != 'c') conversionText += "." + std::to_string(precision);

		switch (conversion) {
			case 'd':
			case 'i':
				// Values arrive as 64 bits, so "lld" fits whatever modifier the format had.
				if (const Value* value = takeValue()) out += printOne(conversionText + "lld", static_cast<long long>(value->toInt64()));
				break;
			case 'u':
			case 'o':
			case 'x':
			case 'X':
				if (const Value* value = takeValue()) {
					// For -1, %x prints ffffffff, while %lx prints all sixteen digits. A number
					// below the 32-bit range keeps its 64 bits in both cases.
					uint64_t number = value->toUint64();
					int64_t asSigned = value->toInt64();
					// As printf shows a negative int under %u or %x without a length modifier.
					if (!wide && asSigned < 0 && asSigned >= std::numeric_limits<int32_t>::min())
						number = static_cast<uint32_t>(asSigned);
					out += printOne(conversionText + "ll" + conversion, static_cast<unsigned long long>(number));
				}
				break;
			case 'f':
			case 'F':
			case 'e':
			case 'E':
			case 'g':
			case 'G':
			case 'a':
			case 'A':
				if (const Value* value = takeValue()) out += printOne(conversionText + conversion, value->toDouble());
				break;
			case 'c':
				if (const Value* value = takeValue()) {
					int character = value->toInt();
					// A string given to %c prints its first byte.
					if (value->type() == Value::Type_String) {
						std::string text = value->toString();
						character = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
					}
					// A zero character would put a NUL byte into the line, so nothing is printed.
					if (character != 0) out += printOne(conversionText + "c", character);
				}
				break;
			case 's':
				// The temporary string lives until the whole statement ends, so its pointer stays
				// valid during the call.
				if (const Value* value = takeValue()) out += printOne(conversionText + "s", value->toString().c_str());
				break;
			case 'p':
				if (const Value* value = takeValue())
					out += "0x" + printOne(std::string("%llx"), static_cast<unsigned long long>(value->toUint64()));
				break;
			case 'n':
				// Nothing is written through the value, but it is used up so that later
				// conversions keep their own values.
				takeValue();
				break;
			default:
				out.append(format, specStart, i - specStart);
				break;
		}
	}
	return out;
}

LogLine formatLogLine(int level, const char* file, const char* function, int line, const std::string& message) {
	auto now = std::chrono::system_clock::now();
	std::time_t seconds = std::chrono::system_clock::to_time_t(now);
	int milliseconds = static_cast<int>(
		std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
	// A clock before 1970 gives a negative remainder: -250 becomes 750.
	if (milliseconds < 0) milliseconds += 1000;
	std::tm calendar = localCalendar(seconds);

	char stamp[64];
	std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d.%03d", calendar.tm_year + 1900,
				  calendar.tm_mon + 1, calendar.tm_mday, calendar.tm_hour, calendar.tm_min, calendar.tm_sec,
				  milliseconds);
	const char* name = levelName(level);

	LogLine result;
	// Packs the date into one number: 7 March 2024 gives 20240307. It comes from the same calendar
	// as the stamp, so the two always agree.
	result.day = (calendar.tm_year + 1900) * 10000 + (calendar.tm_mon + 1) * 100 + calendar.tm_mday;
	std::string& text = result.text;
	text.reserve(message.size() + 96);
	text += stamp;
	text += " [";
	if (name != nullptr) {
		text += name;
	} else {
		// Levels without a name stay visible, such as LEVEL9.
		text += "LEVEL" + std::to_string(level);
	}
	text += "] [";
	appendEscaped(text, file != nullptr ? file : "");
	text += ' ';
	appendEscaped(text, function != nullptr ? function : "");
	text += ':';
	text += std::to_string(line);
	text += "] ";
	appendEscaped(text, message);
	// Added after the escaping, so this is the only real line break in the entry.
	text += '\n';
	return result;
}

void printer(LOG_Level level, const char* file, const char* function, int line, const char* format,
			 const std::vector<Value>& values) {
	std::string message;
	if (format != nullptr) {
		// Values start at index 1 in both branches: slot 0 belongs to the format, which is read
		// from there when no format pointer is given.
		message = formatLogMessage(format, values, 1);
	} else if (!values.empty()) {
		message = formatLogMessage(values[0].toString(), values, 1);
	}
	// Cut before escaping, so the final line can be longer than this limit: one control byte grows
	// to as many as four characters.
	if (message.size() > maxMessageBytes) {
		message.resize(maxMessageBytes);
		message += "... (cut)";
	}
	LogLine formatted = formatLogLine(static_cast<int>(level), file, function, line, message);
	LogWriter::instance().post(static_cast<int>(level), formatted.day, std::move(formatted.text));
}

}  // namespace Plinth
}  // namespace Public
