// Base of the sockets and their send and receive buffers. The sockets' operations
// are implemented by the library's socket part, which this build leaves out: no
// program opens a socket through it. The buffer records below are complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/Function.h"
#include "Base/Network/NetAddr.h"
#include "Base/Network/NetStatus.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/Network/IOWorker.h"
#include "Plinth/SharedBuffer.h"

namespace Public {
namespace Network {

using Public::Plinth::ErrorInfo;
using Public::Plinth::Function;
using Public::Plinth::SharedBuffer;

// Defines the abstract contract that the socket classes derive from, and the buffer types that
// describe bytes going out or coming in. An asynchronous call takes a callback together with a
// buffer object, raw bytes or a maximum length, while its blocking-style counterpart returns its
// result directly. SharedRecvBuffer is the concrete receive buffer: its constructors settle an
// offset and size that fit inside a SharedBuffer, and the virtual accessors then answer from those
// two numbers. Socket itself holds nothing but the shared IOWorker, so connection state is left to
// the implementing classes.
enum NetType {
	NetType_TcpClient = 0,
	NetType_TcpServer = 1,
	NetType_TcpConnection = 2,
	NetType_Udp = 3,
	NetType_Raw = 4,
};

// Abstract: a subclass can be instantiated only when every pure virtual operation below has an
// override.
class Socket {
public:
	// Bytes to send, not owned: data, its length and how much of it is sent.
	struct SBuf {
		// Borrowed pointer: the bytes must outlive this record and each copy of it, since copying
		// duplicates the pointer and not the data.
		const char* data;
		uint32_t length;
		// Kept per record, so two copies over the same bytes count their progress separately. With
		// length 100 and sentLength 40, the unsent part starts at data + 40 and is 60 bytes long.
		uint32_t sentLength;

		SBuf() : data(nullptr), length(0), sentLength(0) {}
		SBuf(const char* bytes, uint32_t size) : data(bytes), length(size), sentLength(0) {}
		SBuf(const SBuf& other) = default;
		SBuf& operator=(const SBuf& other) = default;
		SBuf(SBuf&& other) = default;
		SBuf& operator=(SBuf&& other) = default;
	};

	// Bytes handed to an asynchronous send; the socket reports how many it sent.
	class SendBuffer {
	public:
		SendBuffer() {}
		// The base has no fields, so there is nothing to copy; a derived buffer must copy its own
		// state.
		SendBuffer(const SendBuffer&) {}
		SendBuffer& operator=(const SendBuffer&) { return *this; }
		virtual ~SendBuffer() {}

		virtual const char* bufferaddr() const = 0;
		virtual uint32_t bufferSize() const = 0;
		virtual void setSentLength(uint32_t length) = 0;
	};

	// Room for an asynchronous receive.
	class RecvBuffer {
	public:
		RecvBuffer() {}
		RecvBuffer(const RecvBuffer&) {}
		RecvBuffer& operator=(const RecvBuffer&) { return *this; }
		virtual ~RecvBuffer() {}

		// Address of the received bytes and their count.
		virtual char* bufferaddr() = 0;
		virtual uint32_t bufferSize() = 0;
	};

	// A window into a SharedBuffer; copies share the bytes. A window that would reach
	// outside the buffer is cut at its end, and an address outside it gives an empty
	// window.
	class SharedRecvBuffer : public RecvBuffer {
	public:
		SharedRecvBuffer(const SharedBuffer& shared) : buffer_(shared), offset_(0), size_(clampSize(shared, 0, shared.length())) {}
		// An offset equal to the length is accepted and gives an empty window at the end. With 100
		// bytes, offset 80 and size 50 give size 20, while offset 120 gives offset 0 and size 0.
		SharedRecvBuffer(const SharedBuffer& shared, uint32_t offset, uint32_t size)
			: buffer_(shared),
			  offset_(offset <= shared.length() ? offset : 0),
			  size_(offset <= shared.length() ? clampSize(shared, offset, size) : 0) {}
		// Starts as an empty window at offset 0 and keeps that unless the buffer has storage, the
		// address lies within it or exactly at its end, and size is positive.
		SharedRecvBuffer(const SharedBuffer& shared, char* address, int size) : buffer_(shared), offset_(0), size_(0) {
			const char* first = shared.buffer();
			if (first != nullptr && address >= first && address <= first + shared.length() && size > 0) {
				offset_ = static_cast<uint32_t>(address - first);
				// The size > 0 test above makes this widening cast harmless; a negative int would
				// otherwise become a huge length. For 100 bytes, an address 90 bytes in and size
				// 20 give offset 90 and size 10.
				size_ = clampSize(shared, offset_, static_cast<uint64_t>(size));
			}
		}
		SharedRecvBuffer(const SharedRecvBuffer& other)
			: RecvBuffer(other), buffer_(other.buffer_), offset_(other.offset_), size_(other.size_) {}
		SharedRecvBuffer& operator=(const SharedRecvBuffer& other) {
			buffer_ = other.buffer_;
			offset_ = other.offset_;
			size_ = other.size_;
			return *this;
		}
		~SharedRecvBuffer() override {}

		// Works the address out on each call instead of storing it. An empty window can still
		// return a non-null address, so callers must go by bufferSize().
		char* bufferaddr() override {
			char* first = buffer_.buffer();
			return first != nullptr ? first + offset_ : nullptr;
		}
		uint32_t bufferSize() override { return size_; }
		// Exposes the whole buffer, not just the window; changing it through this reference does
		// not recompute offset_ or size_.
		SharedBuffer& sharedBuffer() { return buffer_; }
		const SharedBuffer& sharedBuffer() const { return buffer_; }

	private:
		// Requires offset <= shared.length(), because the unsigned subtraction would wrap to a
		// huge room otherwise. Both constructors that take a position check this before calling.
		static uint32_t clampSize(const SharedBuffer& shared, uint64_t offset, uint64_t size) {
			uint64_t room = shared.length() - offset;
			return static_cast<uint32_t>(size < room ? size : room);
		}

		SharedBuffer buffer_;
		uint32_t offset_;
		uint32_t size_;
	};

	// Callbacks run on a thread of the socket's IOWorker.
	typedef Function<void (*)(const std::weak_ptr<Socket>&, const std::shared_ptr<Socket>&)> AcceptedCallback;
	// The socket comes as a weak_ptr in all these signatures, so a callback does not keep it
	// alive; a handler must lock() it and cope with a null result.
	typedef Function<void (*)(const std::weak_ptr<Socket>&, bool, const std::string&)> ConnectedCallback;
	typedef Function<void (*)(const std::weak_ptr<Socket>&, const std::string&)> DisconnectedCallback;
	typedef Function<void (*)(const std::weak_ptr<Socket>&, const char*, int)> ReceivedCallback;
	typedef Function<void (*)(const std::weak_ptr<Socket>&, const char*, int, const NetAddr&)> ReceivedFromCallback;
	typedef Function<void (*)(const std::weak_ptr<Socket>&, const char*, int)> SentCallback;

	Socket(const std::shared_ptr<IOWorker>& worker) : worker_(worker) {}
	// A copy shares only the worker; a derived class with state of its own must copy that itself.
	Socket(const Socket& other) : worker_(other.worker_) {}
	Socket& operator=(const Socket& other) {
		worker_ = other.worker_;
		return *this;
	}
	virtual ~Socket() {}

	virtual ErrorInfo disconnect() = 0;
	virtual ErrorInfo bind(const NetAddr& address, bool reusePort) = 0;
	virtual ErrorInfo getSocketBuffer(uint32_t& receiveSize, uint32_t& sendSize) const = 0;
	virtual ErrorInfo setSocketBuffer(uint32_t receiveSize, uint32_t sendSize) = 0;
	virtual ErrorInfo getSocketTimeout(uint32_t& receiveTimeoutMs, uint32_t& sendTimeoutMs) const = 0;
	virtual ErrorInfo setSocketTimeout(uint32_t receiveTimeoutMs, uint32_t sendTimeoutMs) = 0;
	virtual ErrorInfo nonBlocking(bool enable) = 0;
	virtual ErrorInfo startListen(const AcceptedCallback& accepted) = 0;
	virtual ErrorInfo setDisconnectCallback(const DisconnectedCallback& disconnected) = 0;
	virtual ErrorInfo connect(const NetAddr& address) = 0;
	virtual ErrorInfo startConnect(const NetAddr& address, const ConnectedCallback& connected) = 0;
	virtual std::shared_ptr<Socket> accept() = 0;
	// Shared ownership lets an implementation hold the buffer until the receive has finished.
	virtual ErrorInfo async_recv(const std::shared_ptr<RecvBuffer>& buffer, const ReceivedCallback& received) = 0;
	virtual ErrorInfo async_recv(const ReceivedCallback& received, int maxLength) = 0;
	virtual ErrorInfo async_send(const std::shared_ptr<SendBuffer>& buffer, const SentCallback& sent) = 0;
	// Unlike the overload above, the raw pointer passes no ownership of the bytes.
	virtual ErrorInfo async_send(const char* data, uint32_t length, const SentCallback& sent) = 0;
	virtual int recv(char* data, uint32_t maxLength) = 0;
	virtual int send(const char* data, uint32_t length) = 0;
	virtual ErrorInfo async_recvfrom(const std::shared_ptr<RecvBuffer>& buffer, const ReceivedFromCallback& received) = 0;
	virtual ErrorInfo async_recvfrom(const ReceivedFromCallback& received, int maxLength) = 0;
	virtual ErrorInfo async_sendto(const char* data, uint32_t length, const NetAddr& to, const SentCallback& sent) = 0;
	virtual int recvfrom(char* data, uint32_t maxLength, NetAddr& from) = 0;
	virtual int sendto(const char* data, uint32_t length, const NetAddr& to) = 0;
	virtual int getHandle() const = 0;
	virtual NetType getNetType() const = 0;
	virtual NetAddr getMyAddr() const = 0;
	virtual NetAddr getOtherAddr() const = 0;
	virtual ErrorInfo setOtherAddr(const NetAddr& other) = 0;
	virtual ErrorInfo setSocketOpt(int level, int name, const void* value, uint32_t length) = 0;
	// Here length is a reference, so the call can change it, whereas setSocketOpt takes it by
	// value.
	virtual ErrorInfo getSocketOpt(int level, int name, void* value, uint32_t& length) const = 0;
	virtual NetStatus getStatus() const = 0;
	virtual ErrorInfo setKeepAlive(bool enable, uint32_t idleMs, uint32_t intervalMs) = 0;
	virtual ErrorInfo setNoDelay(bool enable) = 0;
	virtual ErrorInfo shutdown(bool stopReceiving, bool stopSending) = 0;
	virtual ErrorInfo joinMulticast(const NetAddr& group) = 0;
	virtual ErrorInfo setBroadcast(bool enable) = 0;
	virtual uint32_t pendingSendCount() const = 0;

protected:
	// The pool whose threads serve this socket's callbacks.
	std::shared_ptr<IOWorker> worker_;
};

}  // namespace Network
}  // namespace Public
