// The one callback type of the system: a cheap-to-copy, possibly empty wrapper
// around a function pointer, a bound member function (raw, weak or shared object
// pointer) or any other callable. Copies share one immutable holder, so copies may
// be called, copied and destroyed on several threads at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Public {
namespace Plinth {

// Stores a callable in one of three holders behind a common abstract base; a null or already
// expired input leaves the holder pointer null. A call runs from operator() through the holder's
// virtual invoke, which finds the target, and by-value arguments are moved on at each step.
// Holders are ordered by compare: different kinds by dynamic type, equal kinds by function
// address, by target and member, or by type name. R() is the answer when no target is reached, so
// a caller cannot tell it from a target that returned the same value.
template <typename R, typename... Args>
class _FunctionImpl {
public:
	struct FUNCTION_OBJECT {
		virtual ~FUNCTION_OBJECT() {}
		virtual bool isEmpty() const = 0;
		virtual R invoke(Args... args) const = 0;
		virtual int compare(const FUNCTION_OBJECT* other) const {
			(void)other;
			return 0;
		}

	protected:
		// Holders of different kinds order by their dynamic type; never fails.
		int compareKind(const FUNCTION_OBJECT* other) const {
			// A null other also makes the dynamic_cast in each compare yield null, so it ends up
			// here and sorts before any holder.
			if (other == nullptr) return 1;
			if (typeid(*this) == typeid(*other)) return 0;
			// The order given by before() may differ between runs, so it must not be stored.
			return typeid(*this).before(typeid(*other)) ? -1 : 1;
		}
	};

	struct FUNCTION_POINTER : public FUNCTION_OBJECT {
		typedef R (*PointerType)(Args...);
		PointerType pointer;

		explicit FUNCTION_POINTER(PointerType ptr) : pointer(ptr) {}
		bool isEmpty() const override { return pointer == nullptr; }
		R invoke(Args... args) const override {
			// Needs R to be void or a type that can be built from nothing.
			if (pointer == nullptr) return R();
			return pointer(std::forward<Args>(args)...);
		}
		int compare(const FUNCTION_OBJECT* other) const override {
			const FUNCTION_POINTER* same = dynamic_cast<const FUNCTION_POINTER*>(other);
			if (same == nullptr) return FUNCTION_OBJECT::compareKind(other);
			if (pointer == same->pointer) return 0;
			// Compared as integers because the language does not specify < for function pointers.
			return reinterpret_cast<std::uintptr_t>(pointer) < reinterpret_cast<std::uintptr_t>(same->pointer) ? -1 : 1;
		}
	};

	template <typename T>
	struct FUNCTION_MEMBER : public FUNCTION_OBJECT {
		typedef R (T::*MemberType)(Args...);
		MemberType member;
		// Each constructor sets one of these three; the other two stay null, which is how invoke
		// finds the target.
		T* rawObject = nullptr;
		std::weak_ptr<T> weakObject;
		std::shared_ptr<T> sharedObject;

		FUNCTION_MEMBER(MemberType func, T* object) : member(func), rawObject(object) {}
		FUNCTION_MEMBER(MemberType func, const std::weak_ptr<T>& object) : member(func), weakObject(object) {}
		FUNCTION_MEMBER(MemberType func, const std::shared_ptr<T>& object) : member(func), sharedObject(object) {}

		bool isEmpty() const override { return member == nullptr; }

		R invoke(Args... args) const override {
			if (member == nullptr) return R();
			if (rawObject != nullptr) return (rawObject->*member)(std::forward<Args>(args)...);
			// The lock keeps the target alive during the call; once it has expired, control falls
			// through to R().
			if (std::shared_ptr<T> locked = weakObject.lock()) return ((*locked).*member)(std::forward<Args>(args)...);
			if (sharedObject) {
				std::shared_ptr<T> keep = sharedObject;
				return ((*keep).*member)(std::forward<Args>(args)...);
			}
			return R();
		}

		int compare(const FUNCTION_OBJECT* other) const override {
			if (other == this) return 0;
			const FUNCTION_MEMBER* same = dynamic_cast<const FUNCTION_MEMBER*>(other);
			if (same == nullptr) return FUNCTION_OBJECT::compareKind(other);
			// Resolve the targets the way invoke does; the locks live until we return.
			std::shared_ptr<T> mineLocked = weakObject.lock();
			std::shared_ptr<T> otherLocked = same->weakObject.lock();
			// Only the address counts, not how it is held: a raw and a shared binding of one
			// object and method compare as 0. An expired weak target counts as null.
			const T* mine = rawObject ? rawObject : (mineLocked ? mineLocked.get() : sharedObject.get());
			const T* theirs = same->rawObject ? same->rawObject : (otherLocked ? otherLocked.get() : same->sharedObject.get());
			// std::less orders pointers to unrelated objects consistently, which plain < does not
			// promise.
			if (mine != theirs) return std::less<const T*>()(mine, theirs) ? -1 : 1;
			int bytes = std::memcmp(&member, &same->member, sizeof(MemberType));
			if (bytes == 0) return 0;
			return bytes < 0 ? -1 : 1;
		}
	};

	struct FUNCTION_LAMBDA : public FUNCTION_OBJECT {
		std::function<R(Args...)> callable;
		std::string typeName;

		FUNCTION_LAMBDA(const std::string& name, const std::function<R(Args...)>& func) : callable(func), typeName(name) {}
		bool isEmpty() const override { return !callable; }
		R invoke(Args... args) const override { return callable(std::forward<Args>(args)...); }
		int compare(const FUNCTION_OBJECT* other) const override {
			const FUNCTION_LAMBDA* same = dynamic_cast<const FUNCTION_LAMBDA*>(other);
			if (same == nullptr) return FUNCTION_OBJECT::compareKind(other);
			// Only the type is compared: two closures made by the same lambda expression give 0
			// even if they captured different values.
			int order = typeName.compare(same->typeName);
			if (order == 0) return 0;
			return order < 0 ? -1 : 1;
		}
	};

	_FunctionImpl() {}
	virtual ~_FunctionImpl() {}

	// Calls the held callable; an empty Function calls nothing and yields R().
	// The holder is copied first so that it outlives a concurrent reassignment.
	R operator()(Args... args) const {
		std::shared_ptr<FUNCTION_OBJECT> holder = object;
		if (!holder) return R();
		return holder->invoke(std::forward<Args>(args)...);
	}

	// For the library that receives Functions: true when calling would call nothing.
	bool empty() const { return !object || object->isEmpty(); }
	// Borrowed and null for an empty Function; valid only while some copy still shares the holder.
	const FUNCTION_OBJECT* holder() const { return object.get(); }

protected:
	std::shared_ptr<FUNCTION_OBJECT> object;
};

// Only the pointer form below is defined: Function<int (*)(int)> compiles, Function<int(int)> does
// not.
template <typename Signature>
class Function;

template <typename R, typename... Args>
class Function<R (*)(Args...)> : public _FunctionImpl<R, Args...> {
	typedef _FunctionImpl<R, Args...> Impl;

	// Keeps the catch-all constructor away from Functions of the same signature, which must share
	// their holder instead of being wrapped again, and from nullptr and pointers, which belong to
	// the PointerType constructor.
	template <typename F>
	using IsOtherCallable = std::enable_if_t<!std::is_base_of<Impl, std::decay_t<F>>::value &&
											 !std::is_same<std::decay_t<F>, std::nullptr_t>::value &&
											 !std::is_pointer<std::decay_t<F>>::value>;

public:
	typedef R (*PointerType)(Args...);

	Function() {}
	// With no move operations declared, std::move copies as well and leaves the source callable.
	Function(const Function& other) : Impl() { this->object = other.object; }
	Function& operator=(const Function& other) {
		this->object = other.object;
		return *this;
	}
	~Function() override {}

	Function(PointerType pointer) {
		if (pointer != nullptr) this->object = std::make_shared<typename Impl::FUNCTION_POINTER>(pointer);
	}

	// Takes no ownership: object must outlive every copy of this Function that may still be
	// called.
	template <typename T>
	Function(R (T::*member)(Args...), T* object) {
		if (member != nullptr && object != nullptr)
			this->object = std::make_shared<typename Impl::template FUNCTION_MEMBER<T>>(member, object);
	}

	template <typename T>
	Function(R (T::*member)(Args...), const std::weak_ptr<T>& object) {
		if (member != nullptr && !object.expired())
			this->object = std::make_shared<typename Impl::template FUNCTION_MEMBER<T>>(member, object);
	}

	template <typename T>
	Function(R (T::*member)(Args...), const std::shared_ptr<T>& object) {
		if (member != nullptr && object)
			this->object = std::make_shared<typename Impl::template FUNCTION_MEMBER<T>>(member, object);
	}

	template <typename F, typename = IsOtherCallable<F>>
	Function(const F& callable) {
		std::function<R(Args...)> wrapped(callable);
		// Skipping an empty std::function lets a call yield R() instead of throwing
		// std::bad_function_call.
		if (wrapped) this->object = std::make_shared<typename Impl::FUNCTION_LAMBDA>(std::string(typeid(F).name()), wrapped);
	}
};

}  // namespace Plinth
}  // namespace Public
