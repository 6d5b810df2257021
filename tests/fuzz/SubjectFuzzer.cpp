// Subjects and sender identities as they come from the broker: each decoder accepts
// exactly what its encoder produces, so whatever decodes encodes back to the same text.
#include "FuzzCheck.h"
#include "ZLMQ/Subject.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace Zelmora::MQ;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	const std::string text(reinterpret_cast<const char*>(data), size);

	Address to;
	std::string topic;
	if (Subject::parse(text, to, topic)) FUZZ_CHECK(Subject::make(to, topic) == text);

	Address from;
	if (Subject::parseAddressText(text, from)) FUZZ_CHECK(Subject::addressText(from) == text);

	std::string bytes;
	if (Subject::decodeToken(text, bytes)) FUZZ_CHECK(Subject::encodeToken(bytes) == text);
	FUZZ_CHECK(Subject::decodeToken(Subject::encodeToken(text), bytes) && bytes == text);
	return 0;
}
