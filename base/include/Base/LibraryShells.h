// Library classes of the header contract that no program of the system uses. The
// header defines only what is inline here (copies, which share the internal state,
// and default arguments); their other operations are not built on this platform,
// so using one fails at link time instead of doing nothing quietly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/CharsetEncoding.h"
#include "Base/LockInterfaces.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/SharedBuffer.h"
#include "Plinth/Value.h"

namespace Public {
namespace Plinth {

// Declares the one internal pointer of a library class and its sharing copies.
#define PLINTH_SHARED_INTERNAL(Class)                       \
public:                                                     \
	Class(const Class& other) : internal_(other.internal_) {} \
	Class& operator=(const Class& other) {                  \
		internal_ = other.internal_;                        \
		return *this;                                       \
	}                                                       \
                                                            \
private:                                                    \
	struct Internal;                                        \
	std::shared_ptr<Internal> internal_;

class CSV {
public:
	CSV();
	virtual ~CSV();
	virtual bool loadFromFile(const std::string& path, CharsetEncoding encoding);
	virtual bool loadFromMem(const SharedBuffer& bytes, CharsetEncoding encoding);
	virtual bool save(const std::string& path, CharsetEncoding encoding) const;
	PLINTH_SHARED_INTERNAL(CSV)
};

class IGpu;

class GPUs {
public:
	GPUs();
	virtual ~GPUs();
	virtual ErrorInfo getGpus(std::vector<std::shared_ptr<IGpu>>& gpus);
	PLINTH_SHARED_INTERNAL(GPUs)
};

class Zip {
public:
	Zip();
	~Zip();
	PLINTH_SHARED_INTERNAL(Zip)
};

class Unzip {
public:
	Unzip();
	~Unzip();
	PLINTH_SHARED_INTERNAL(Unzip)
};

class XML {
public:
	struct Attribute {
		std::string name;
		Value value;
		Attribute(const std::string& name = std::string(), const Value& value = Value()) : name(name), value(value) {}
	};
	struct Child {
		std::string name;
		Value value;
		Child(const std::string& name = std::string(), const Value& value = Value()) : name(name), value(value) {}
	};

	XML();
	~XML();
	PLINTH_SHARED_INTERNAL(XML)
};

class RegEx {
public:
	RegEx();
	~RegEx();
	PLINTH_SHARED_INTERNAL(RegEx)
};

class Sha1 {
public:
	Sha1();
	~Sha1();
	PLINTH_SHARED_INTERNAL(Sha1)
};

class ShareMEMBuffer {
public:
	ShareMEMBuffer();
	~ShareMEMBuffer();
	PLINTH_SHARED_INTERNAL(ShareMEMBuffer)
};

class ShareMEMPool {
public:
	ShareMEMPool();
	~ShareMEMPool();
	PLINTH_SHARED_INTERNAL(ShareMEMPool)
};

class SharedBufferArray {
public:
	SharedBufferArray();
	~SharedBufferArray();
	PLINTH_SHARED_INTERNAL(SharedBufferArray)
};

class ThreadPool {
public:
	ThreadPool();
	~ThreadPool();
	PLINTH_SHARED_INTERNAL(ThreadPool)
};

class RecourceProc {
public:
	RecourceProc();
	~RecourceProc();
	PLINTH_SHARED_INTERNAL(RecourceProc)
};

#undef PLINTH_SHARED_INTERNAL

class Semaphore : public ISemaphoreInterface {
public:
	explicit Semaphore(int initialCount = 0);
	~Semaphore() override;
	Semaphore(const Semaphore&) = delete;
	Semaphore& operator=(const Semaphore&) = delete;

	bool post() override;
	bool pend() override;
	bool pend(unsigned timeoutMs) override;

private:
	struct Internal;
	std::unique_ptr<Internal> internal_;
};

class JsonValue {
public:
	enum ValueType { Type_Null = 0, Type_Int, Type_UInt, Type_Real, Type_String, Type_Boolean, Type_Array, Type_Object };

	JsonValue(ValueType type = Type_Null);
	~JsonValue();

private:
	struct Internal;
	std::shared_ptr<Internal> internal_;
};

// Facts about one process, as a library monitor reports them.
class ProcessInfo {
public:
	virtual ~ProcessInfo() {}
	virtual int processId() const = 0;
	virtual std::string name() const = 0;
	virtual double cpuUsagePercent() = 0;
	virtual uint64_t memoryBytes() = 0;
};

// Machine-wide load.
class ResourceMonitor {
public:
	virtual ~ResourceMonitor() {}
	virtual double cpuUsagePercent() = 0;
	virtual double memoryUsagePercent() = 0;
};

}  // namespace Plinth
}  // namespace Public
