// Storage under the B+tree: one file with h header records of 12 bytes, a free-block
// list of n little-endian 32-bit slots (-1 after the last entry) and a growing data
// area. Results: 0, -1 (state or argument), -602 (create), -603 (write), -604 (read),
// all with empty messages. open/close are not locked; call them from the owner only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Base/Guard.h"
#include "Base/Log.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/Mutex.h"

namespace Public {
namespace Plinth {

class BPlusTreeIOOperation {
public:
	// Fixed underlying type: every int is a valid IOType, values above 1 address the file.
	enum IOType : int {
		IOType_Header = 0,  // header record by index, offset in 2-byte units
		IOType_Data = 1,    // data area, offset in bytes
		IOType_File = 2,    // any other value: offset is an absolute file position
	};

	BPlusTreeIOOperation() {}
	BPlusTreeIOOperation(const BPlusTreeIOOperation&) {}
	BPlusTreeIOOperation& operator=(const BPlusTreeIOOperation&) { return *this; }
	virtual ~BPlusTreeIOOperation() {}

	virtual ErrorInfo read(unsigned index, IOType type, long offset, void* buffer, unsigned length) = 0;
	virtual ErrorInfo write(unsigned index, IOType type, long offset, void* buffer, unsigned length) = 0;
	virtual ErrorInfo saveFreeBlocks(bool force) = 0;
	virtual ErrorInfo popFreeBlocks(long& block) = 0;
	virtual ErrorInfo pushFreeBlocks(long block) = 0;
	virtual unsigned treeSize() = 0;
	virtual ErrorInfo resetTreeSize(unsigned size) = 0;
};

// The free set lives in memory: pop and push work without an open file and touch
// only memory; saveFreeBlocks writes it back. open replaces the set by the opened
// file's list, without the negative numbers a damaged list may hold; a list out of
// ascending order is ignored whole. A file that grows past the list before the list
// was saved gets an empty list (-1 slots) there, never a hole of zeros. Reads and
// writes that would leave their header record (type 0), start before the data area
// (type 1), end beyond the largest file position, or grow the data area past the
// 32 bits of treeSize are refused with -1.
class BPlusTreeFileIO : public BPlusTreeIOOperation {
public:
	static constexpr unsigned kHeaderRecordBytes = 12;
	static constexpr unsigned kFreeSlotBytes = 4;

	explicit BPlusTreeFileIO(unsigned headerRecordCount = 100, unsigned freeListCapacity = 100000)
		: freeListCapacity_(freeListCapacity),
		  file_(nullptr),
		  freeListOffset_(static_cast<long>(headerRecordCount) * kHeaderRecordBytes),
		  dataOffset_(static_cast<long>(headerRecordCount) * kHeaderRecordBytes +
					  static_cast<long>(freeListCapacity) * kFreeSlotBytes),
		  headerRecordCount_(headerRecordCount),
		  dirty_(false),
		  listOnFile_(false) {}

	// Does not save the free set: the owner calls saveFreeBlocks first. The handle
	// is closed so that a forgotten close does not leak it.
	~BPlusTreeFileIO() override {
		if (file_ != nullptr) std::fclose(file_);
	}

	BPlusTreeFileIO(const BPlusTreeFileIO&) = delete;
	BPlusTreeFileIO& operator=(const BPlusTreeFileIO&) = delete;

	// -1 when a file is open already, or the file is missing and create is false;
	// -602 when it cannot be created.
	ErrorInfo open(const std::string& path, bool create) {
		if (file_ != nullptr) return fail(-1);
		FILE* file = std::fopen(path.c_str(), "rb+");
		if (file == nullptr) {
			if (!create) return fail(-1);
			// Exclusive create: a file that exists but would not open is never truncated.
			file = std::fopen(path.c_str(), "wb+x");
			if (file == nullptr) return fail(-602);
		}
		file_ = file;

		// A set from an earlier file, or changed while closed, belongs to no file
		// now; merging it would hand out blocks this file uses.
		freeSet_.clear();
		listOnFile_ = false;
		if (std::fseek(file_, freeListOffset_, SEEK_SET) == 0 && freeListCapacity_ > 0) {
			std::vector<unsigned char> bytes(static_cast<size_t>(freeListCapacity_) * kFreeSlotBytes);
			size_t got = std::fread(bytes.data(), 1, bytes.size(), file_);
			int damaged = 0;
			bool ascending = true;
			for (size_t at = 0; at + kFreeSlotBytes <= got; at += kFreeSlotBytes) {
				int32_t block = decode(&bytes[at]);
				if (block == -1) break;
				// No block has a negative number: handing it out would address the file
				// before the data area.
				if (block < 0) {
					++damaged;
					continue;
				}
				// A saved list is strictly ascending. Zeros where the list was never
				// written read as block 0 again and again: reusing any of them could
				// overwrite live data, so the whole list is dropped (its blocks leak).
				if (!freeSet_.empty() && block <= *freeSet_.rbegin()) {
					ascending = false;
					break;
				}
				freeSet_.insert(block);
			}
			if (damaged > 0) {
				logPrint(LOG_Level_WARN, __FILE__, __FUNCTION__, __LINE__,
						 "%s: %d negative numbers in the free-block list ignored", path, damaged);
			}
			if (!ascending) {
				freeSet_.clear();
				logPrint(LOG_Level_WARN, __FILE__, __FUNCTION__, __LINE__,
						 "%s: the free-block list is out of order and is ignored", path);
			}
		}
		dirty_ = false;
		return ErrorInfo();
	}

	ErrorInfo close() {
		if (file_ != nullptr) std::fclose(file_);
		file_ = nullptr;
		listOnFile_ = false;
		return ErrorInfo();
	}

	ErrorInfo read(unsigned index, IOType type, long offset, void* buffer, unsigned length) override {
		long position = 0;
		if (!positionOf(index, type, offset, length, position)) return fail(-1);
		Guard guard(&mutex_);
		if (file_ == nullptr) return fail(-1);
		if (std::fseek(file_, position, SEEK_SET) != 0) return fail(-604);
		if (length > 0 && std::fread(buffer, 1, length, file_) != length) return fail(-604);
		return ErrorInfo();
	}

	ErrorInfo write(unsigned index, IOType type, long offset, void* buffer, unsigned length) override {
		long position = 0;
		if (!positionOf(index, type, offset, length, position)) return fail(-1);
		Guard guard(&mutex_);
		if (file_ == nullptr) return fail(-1);
		if (!coverFreeList(position + static_cast<long>(length))) return fail(-603);
		if (std::fseek(file_, position, SEEK_SET) != 0) return fail(-603);
		if (length > 0 && std::fwrite(buffer, 1, length, file_) != length) return fail(-603);
		// Flushed here so that a full disk shows up as this write's failure.
		if (std::fflush(file_) != 0) return fail(-603);
		return ErrorInfo();
	}

	// More free blocks than slots: the n smallest are written, the rest stay in
	// memory only (the set stays dirty), so no block is ever listed twice on file.
	ErrorInfo saveFreeBlocks(bool force) override {
		Guard guard(&mutex_);
		if (file_ == nullptr) return fail(-1);
		if (!dirty_ && !force) return ErrorInfo();
		if (std::fseek(file_, freeListOffset_, SEEK_SET) != 0) return fail(-603);

		std::vector<unsigned char> bytes(static_cast<size_t>(freeListCapacity_) * kFreeSlotBytes, 0xFF);
		size_t slot = 0;
		for (long block : freeSet_) {
			if (slot == freeListCapacity_) break;
			encode(static_cast<int32_t>(block), &bytes[slot * kFreeSlotBytes]);
			++slot;
		}
		if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return fail(-603);
		if (std::fflush(file_) != 0) return fail(-603);
		listOnFile_ = true;

		bool overflow = freeSet_.size() > freeListCapacity_;
		if (overflow) {
			logPrint(LOG_Level_WARN, __FILE__, __FUNCTION__, __LINE__,
					 "free-block list holds %d slots, %d blocks stay in memory only",
					 static_cast<int>(freeListCapacity_), static_cast<int>(freeSet_.size() - freeListCapacity_));
		}
		dirty_ = overflow;
		return ErrorInfo();
	}

	ErrorInfo popFreeBlocks(long& block) override {
		Guard guard(&mutex_);
		if (freeSet_.empty()) return fail(-1);
		block = *freeSet_.begin();
		freeSet_.erase(freeSet_.begin());
		dirty_ = true;
		return ErrorInfo();
	}

	// Refuses a negative number (-1): on file it would end the list early, and the
	// numbers sorted after it would be lost at the next open. Numbers above the
	// 32-bit range of the file list are refused likewise.
	ErrorInfo pushFreeBlocks(long block) override {
		if (block < 0 || block > static_cast<long>(INT32_MAX)) return fail(-1);
		Guard guard(&mutex_);
		freeSet_.insert(block);
		dirty_ = true;
		return ErrorInfo();
	}

	// A data area longer than 32 bits can count (only from outside: writes here never
	// grow it that far) reports the largest size, never its length cut to 32 bits:
	// a short size would have the tree hand out space that holds data.
	unsigned treeSize() override {
		Guard guard(&mutex_);
		if (file_ == nullptr) return 0;
		if (std::fseek(file_, 0, SEEK_END) != 0) return 0;
		long length = std::ftell(file_);
		if (length <= dataOffset_) return 0;
		if (length - dataOffset_ > static_cast<long>(kMaxTreeSize)) {
			logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__,
					 "data area of %ld bytes is longer than the %u a tree size can count", length - dataOffset_,
					 kMaxTreeSize);
			return kMaxTreeSize;
		}
		return static_cast<unsigned>(length - dataOffset_);
	}

	// Grows the data area to at least size bytes by writing "0" at its new last byte;
	// never shortens the file. A data area that is long enough already, and size 0,
	// are left as they are: the byte there may be live data.
	ErrorInfo resetTreeSize(unsigned size) override {
		Guard guard(&mutex_);
		if (file_ == nullptr) return fail(-1);
		if (size == 0) return ErrorInfo();
		long end = dataOffset_ + static_cast<long>(size);
		if (std::fseek(file_, 0, SEEK_END) != 0) return fail(-603);
		long length = std::ftell(file_);
		if (length < 0) return fail(-603);
		if (length >= end) return ErrorInfo();
		if (!coverFreeList(end)) return fail(-603);
		if (std::fseek(file_, end - 1, SEEK_SET) != 0) return fail(-603);
		if (std::fputc('0', file_) == EOF) return fail(-603);
		if (std::fflush(file_) != 0) return fail(-603);
		return ErrorInfo();
	}

private:
	static constexpr unsigned kMaxTreeSize = std::numeric_limits<unsigned>::max();

	static ErrorInfo fail(int code) { return ErrorInfo(code, std::string()); }

	// Before the file grows to end: a list area not on file yet would become a hole
	// that reads as zeros, so it is written as an empty list first. Under the mutex.
	bool coverFreeList(long end) {
		if (listOnFile_ || end <= freeListOffset_ || freeListCapacity_ == 0) return true;
		if (std::fseek(file_, 0, SEEK_END) != 0) return false;
		long length = std::ftell(file_);
		if (length < 0) return false;
		if (length < dataOffset_) {
			if (end <= length) return true;
			long from = std::max(length, freeListOffset_);
			std::vector<unsigned char> empty(static_cast<size_t>(dataOffset_ - from), 0xFF);
			if (std::fseek(file_, from, SEEK_SET) != 0) return false;
			if (std::fwrite(empty.data(), 1, empty.size(), file_) != empty.size()) return false;
			if (std::fflush(file_) != 0) return false;
		}
		listOnFile_ = true;
		return true;
	}

	static int32_t decode(const unsigned char* bytes) {
		uint32_t value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
						 (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
		return static_cast<int32_t>(value);
	}

	static void encode(int32_t block, unsigned char* bytes) {
		uint32_t value = static_cast<uint32_t>(block);
		bytes[0] = static_cast<unsigned char>(value & 0xFF);
		bytes[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
		bytes[2] = static_cast<unsigned char>((value >> 16) & 0xFF);
		bytes[3] = static_cast<unsigned char>((value >> 24) & 0xFF);
	}

	// False for a place outside the addressed area, or one whose end lies beyond the
	// largest file position (no sum here may overflow).
	bool positionOf(unsigned index, IOType type, long offset, unsigned length, long& position) const {
		static_assert(sizeof(long) > sizeof(unsigned), "data areas up to the tree size limit need a wider long");
		if (index >= headerRecordCount_) return false;
		const long last = std::numeric_limits<long>::max();
		switch (type) {
			case IOType_Header:
				if (offset < 0 || length > kHeaderRecordBytes || offset > static_cast<long>(kHeaderRecordBytes - length) / 2)
					return false;
				position = static_cast<long>(index) * kHeaderRecordBytes + offset * 2;
				return true;
			case IOType_Data:
				if (offset < 0 || offset > last - dataOffset_ - static_cast<long>(length)) return false;
				position = dataOffset_ + offset;
				break;
			default:
				if (offset > last - static_cast<long>(length)) return false;
				position = offset;
				break;
		}
		// The data area never grows past what treeSize can count.
		return position <= dataOffset_ + static_cast<long>(kMaxTreeSize) - static_cast<long>(length);
	}

	Mutex mutex_;
	unsigned freeListCapacity_;
	FILE* file_;
	long freeListOffset_;
	long dataOffset_;
	unsigned headerRecordCount_;
	std::set<long> freeSet_;
	bool dirty_;
	bool listOnFile_;  // the whole list area exists on file: no need to cover it again
};

}  // namespace Plinth
}  // namespace Public
