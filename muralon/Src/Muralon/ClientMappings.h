// The client's three named memory objects, shared by every role: the host mapping, the
// tray mapping and the screen segment, with their names, sizes, word layouts and rules.
// Callable from any thread; the QSharedMemory objects stay the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <QSharedMemory>

#include "Plinth/ErrorInfo.h"
#include "Protocol/MuralonStructures.h"

namespace Zelmora {
namespace Muralon {

// "Global\" + service name; "Global\" + service name + " Tray"; "Global\" + screen id.
std::string hostMappingName(const std::string& serviceName);
std::string trayMappingName(const std::string& serviceName);
std::string screenSegmentName(const std::string& screenId);

// Host mapping: 32 bytes of little-endian 32-bit words; the rest stays zero.
const int hostMappingSize = 32;
const size_t hostLanguageIndexOffset = 0;
const size_t hostProcessIdOffset = 4;
// Tray mapping: 32 bytes of little-endian 32-bit words; exit request 0 none, else exit.
const int trayMappingSize = 32;
const size_t trayProcessIdOffset = 0;
const size_t trayExitRequestOffset = 4;
// Screen segment: payload length n and a reserved 0 word, then n bytes of the record.
const size_t screenSegmentHeaderSize = 8;

// One aligned word at a time; a reader sees either the old or the new value.
uint32_t readWord(const void* data, size_t offset);
void writeWord(void* data, size_t offset, uint32_t value);

// The host creates its mapping, or reuses one that exists, and writes its words anew;
// root and the session's user may open it. memory stays attached.
Public::Plinth::ErrorInfo createHostMapping(QSharedMemory& memory, const std::string& serviceName,
											uint32_t languageIndex, uint32_t processId);
// The tray's mapping, the same way: its process id and no exit request.
Public::Plinth::ErrorInfo createTrayMapping(QSharedMemory& memory, const std::string& serviceName,
											uint32_t processId);

// Sets the native key of memory for a mapping name (every opener goes through this).
void setMappingKey(QSharedMemory& memory, const std::string& name);
// True while a host holds its mapping (the watchdog's test).
bool hostMappingExists(const std::string& serviceName);

// A process id from a mapping may be acted on only when it names a running process of
// the client's own executable.
bool isOwnExecutableProcess(uint32_t processId);

// Creates the screen segment of 8 + n bytes and writes the record into it; memory keeps
// it attached, which keeps it alive. Fails when the segment exists already.
Public::Plinth::ErrorInfo createScreenSegment(QSharedMemory& memory, const std::string& screenId,
											  const Protocol::ZLProtoMuralonCreateInfo& createInfo);
// The payload of an attached screen segment; false when its length word would reach
// past the segment's end.
bool readScreenSegmentPayload(const QSharedMemory& memory, std::string& payload);

}  // namespace Muralon
}  // namespace Zelmora
