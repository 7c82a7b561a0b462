// Objects of static storage duration that are never destroyed.
//
// Validations run on threads that the process does not wait for when it
// exits: the task pool's workers, the blocking pool of the asynchronous road,
// and callers' threads that run a validation without the interpreter lock.
// exit() runs the destructors of static objects on the main thread while those
// threads may still be reading them, so a table freed there crashes a reader.
// Every static object that a validation reads and whose destructor would free
// or change something is therefore held in one of the wrappers below, which
// build the value in place and never run its destructor. The memory it owns
// stays reachable from static storage, so leak checkers do not report it.
#pragma once

#include <new>
#include <utility>

namespace orvel {

// Built by dynamic initialisation: as a function-local static, lazily and
// thread-safely on the first call (a constructor that throws leaves it unbuilt,
// and the next call tries again). The wrapper's own destructor is trivial, so
// nothing is registered to run at exit.
template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  ~NoDestructor() = default;

  const T& operator*() const noexcept { return *get(); }
  T& operator*() noexcept { return *get(); }
  const T* operator->() const noexcept { return get(); }
  T* operator->() noexcept { return get(); }
  const T* get() const noexcept { return std::launder(reinterpret_cast<const T*>(storage_)); }
  T* get() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

// For a value that must be constant-initialised (`constinit`), which raw
// storage cannot offer: the value is a union member, which the wrapper's
// destructor leaves alone. The compiler still registers that destructor to
// run at exit; it does nothing.
template <class T>
class ConstantNoDestructor {
 public:
  template <class... Args>
  constexpr explicit ConstantNoDestructor(Args&&... args) : value_(std::forward<Args>(args)...) {}
  ConstantNoDestructor(const ConstantNoDestructor&) = delete;
  ConstantNoDestructor& operator=(const ConstantNoDestructor&) = delete;
  constexpr ~ConstantNoDestructor() {}

  constexpr const T& operator*() const noexcept { return value_; }
  constexpr const T* operator->() const noexcept { return &value_; }

 private:
  union {
    T value_;
  };
};

}  // namespace orvel
