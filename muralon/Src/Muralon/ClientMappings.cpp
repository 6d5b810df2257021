/*
 * Creates and reads the named shared memory through which the client's processes publish their
 * process ids and hand over a screen's create record. The host and tray mappings are small blocks
 * of words, while a screen segment holds a serialized record behind a header. Word access goes
 * through readWord and writeWord, which fix the byte order and make each access atomic. The
 * creators leave the caller's QSharedMemory attached; a reader sets the key with setMappingKey,
 * attaches, and then takes the payload with readScreenSegmentPayload.
 */
#include "Muralon/ClientMappings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Plinth/File.h"
#include "Plinth/Process.h"
#include "Protocol/ZLPacket.h"
#include "os/NamedMapping.h"

namespace Zelmora {
namespace Muralon {

using Public::Plinth::ErrorInfo;

namespace {

const char globalPrefix[] = "Global\\";

// Assembles the value from its bytes in memory, so the result does not depend on the machine's
// byte order: the bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
uint32_t fromLittleEndian(uint32_t value) {
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value);
	return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
		   static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint32_t toLittleEndian(uint32_t value) {
	uint32_t result = 0;
	unsigned char* bytes = reinterpret_cast<unsigned char*>(&result);
	for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
	return result;
}

}  // namespace

std::string hostMappingName(const std::string& serviceName) { return globalPrefix + serviceName; }

std::string trayMappingName(const std::string& serviceName) { return globalPrefix + serviceName + " Tray"; }

std::string screenSegmentName(const std::string& screenId) { return globalPrefix + screenId; }

uint32_t readWord(const void* data, size_t offset) {
	// The offset must be a multiple of 4 and lie inside the mapping; nothing here checks it.
	const uint32_t* word = reinterpret_cast<const uint32_t*>(static_cast<const char*>(data) + offset);
	return fromLittleEndian(__atomic_load_n(word, __ATOMIC_ACQUIRE));
}

void writeWord(void* data, size_t offset, uint32_t value) {
	uint32_t* word = reinterpret_cast<uint32_t*>(static_cast<char*>(data) + offset);
	// The release store pairs with the acquire load in readWord: a reader that sees this value
	// also sees what the writer stored before it.
	__atomic_store_n(word, toLittleEndian(value), __ATOMIC_RELEASE);
}

ErrorInfo createHostMapping(QSharedMemory& memory, const std::string& serviceName, uint32_t languageIndex,
							uint32_t processId) {
	ErrorInfo result = Os::createOrOpenNamedMapping(memory, hostMappingName(serviceName), hostMappingSize,
												   Os::MappingAccess::Session);
	// On failure nothing may be written, as there is no attached memory for data() to point to.
	if (result) return result;
	writeWord(memory.data(), hostLanguageIndexOffset, languageIndex);
	// Written after the language index, so a reader that finds the new process id also finds the
	// language that belongs to it.
	writeWord(memory.data(), hostProcessIdOffset, processId);
	return ErrorInfo();
}

ErrorInfo createTrayMapping(QSharedMemory& memory, const std::string& serviceName, uint32_t processId) {
	ErrorInfo result = Os::createOrOpenNamedMapping(memory, trayMappingName(serviceName), trayMappingSize,
												   Os::MappingAccess::Session);
	if (result) return result;
	writeWord(memory.data(), trayProcessIdOffset, processId);
	// A reused mapping may still hold an exit request from an earlier tray, which would otherwise
	// apply to the new one.
	writeWord(memory.data(), trayExitRequestOffset, 0);
	return ErrorInfo();
}

void setMappingKey(QSharedMemory& memory, const std::string& name) { Os::setNativeKey(memory, name); }

bool hostMappingExists(const std::string& serviceName) {
	return Os::namedMappingExists(hostMappingName(serviceName));
}

bool isOwnExecutableProcess(uint32_t processId) {
	// Zero is what a word reads as before a process id is written, and a value above 0x7fffffff
	// would turn negative in the cast to int below.
	if (processId == 0 || processId > 0x7fffffffu) return false;
	std::vector<int> ids = Public::Plinth::Process::getProcessIdsByName(Public::Plinth::File::getExcutableFileName());
	return std::find(ids.begin(), ids.end(), static_cast<int>(processId)) != ids.end();
}

ErrorInfo createScreenSegment(QSharedMemory& memory, const std::string& screenId,
							  const Protocol::ZLProtoMuralonCreateInfo& createInfo) {
	std::string payload = Protocol::ZLPacket::serializeAsString(&createInfo);
	// The mapping size is an int, so header and payload together may not pass 2147483647 bytes,
	// which leaves 2147483639 for the payload. Subtracting from the limit avoids a sum that could
	// overflow.
	if (payload.size() > 0x7fffffffu - screenSegmentHeaderSize)
		return ErrorInfo(Public::Plinth::Error_Code_Fail, "create record too large");
	// The creator's default access: the host and its display processes share one account.
	ErrorInfo created = Os::createNamedMapping(memory, screenSegmentName(screenId),
											   static_cast<int>(screenSegmentHeaderSize + payload.size()),
											   Os::MappingAccess::Creator);
	if (created) return created;
	writeWord(memory.data(), 0, static_cast<uint32_t>(payload.size()));
	writeWord(memory.data(), 4, 0);
	std::memcpy(static_cast<char*>(memory.data()) + screenSegmentHeaderSize, payload.data(), payload.size());
	return ErrorInfo();
}

bool readScreenSegmentPayload(const QSharedMemory& memory, std::string& payload) {
	// Makes sure that the length word can be read and that the subtraction in the next check
	// cannot go below zero.
	if (!memory.isAttached() || memory.size() < static_cast<int>(screenSegmentHeaderSize)) return false;
	uint64_t length = readWord(memory.constData(), 0);
	// A segment of 100 bytes allows a length of at most 92. The system may round a segment up, so
	// the length word and not size() tells where the payload ends. On false, payload is left as it
	// was.
	if (length > static_cast<uint64_t>(memory.size()) - screenSegmentHeaderSize) return false;
	payload.assign(static_cast<const char*>(memory.constData()) + screenSegmentHeaderSize, static_cast<size_t>(length));
	return true;
}

}  // namespace Muralon
}  // namespace Zelmora
