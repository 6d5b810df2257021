// Abstract lock, semaphore, memory-pool and byte-buffer interfaces of the core
// library. Concrete locks (Mutex, NamedMutex) live in the runtime.
#pragma once

namespace Public {
namespace Plinth {

class IMutexInterface {
public:
	IMutexInterface() {}
	IMutexInterface(const IMutexInterface&) {}
	IMutexInterface& operator=(const IMutexInterface&) { return *this; }
	virtual ~IMutexInterface() {}

	// Takes the lock only if it is free; true when taken.
	virtual bool tryEnter() = 0;
	// Takes the lock, waiting as long as needed.
	virtual bool enter() = 0;
	virtual bool leave() = 0;
};

class IRWMutexInterface {
public:
	IRWMutexInterface() {}
	IRWMutexInterface(const IRWMutexInterface&) {}
	IRWMutexInterface& operator=(const IRWMutexInterface&) { return *this; }
	virtual ~IRWMutexInterface() {}

	virtual bool enterRead() = 0;
	virtual bool leaveRead() = 0;
	virtual bool enterWrite() = 0;
	virtual bool leaveWrite() = 0;
};

class ISemaphoreInterface {
public:
	ISemaphoreInterface() {}
	ISemaphoreInterface(const ISemaphoreInterface&) {}
	ISemaphoreInterface& operator=(const ISemaphoreInterface&) { return *this; }
	virtual ~ISemaphoreInterface() {}

	virtual bool post() = 0;
	virtual bool pend() = 0;
	virtual bool pend(unsigned timeoutMs) = 0;
};

class IMempoolInterface {
public:
	IMempoolInterface() {}
	IMempoolInterface(const IMempoolInterface&) {}
	IMempoolInterface& operator=(const IMempoolInterface&) { return *this; }
	virtual ~IMempoolInterface() {}

	// Returns a block of at least size bytes; realSize receives the block's size.
	virtual void* Malloc(unsigned size, unsigned& realSize) = 0;
	virtual bool Free(void* block) = 0;
	virtual unsigned maxBufferSize() { return 0; }
	virtual unsigned usedBufferSize() { return 0; }
};

}  // namespace Plinth
}  // namespace Public

// Byte-buffer interfaces of the header contract; nothing in the system implements them.
class ByteBuffer {
public:
	ByteBuffer() {}
	ByteBuffer(const ByteBuffer&) {}
	ByteBuffer& operator=(const ByteBuffer&) { return *this; }
	virtual ~ByteBuffer() {}

	virtual char* buffer() = 0;
	virtual unsigned length() const = 0;
	virtual unsigned capacity() const = 0;
	virtual bool resize(unsigned length) = 0;
	virtual bool append(const char* data, unsigned length) = 0;
	virtual bool insert(unsigned position, const char* data, unsigned length) = 0;
	virtual bool erase(unsigned position, unsigned length) = 0;
	virtual void clear() = 0;
	virtual bool empty() const = 0;
};

class ByteBufferArray {
public:
	ByteBufferArray() {}
	ByteBufferArray(const ByteBufferArray&) {}
	ByteBufferArray& operator=(const ByteBufferArray&) { return *this; }
	virtual ~ByteBufferArray() {}

	virtual unsigned count() const = 0;
	virtual ByteBuffer* at(unsigned index) = 0;
};
