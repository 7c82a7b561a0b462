#pragma once

// The thread-local intern hook through which record readers turn field texts
// into StringIds without seeing the string pool.
//
// Each thread has one slot holding nothing or one owned callable. Calling
// orders on one thread: install, read rows, clear; or take, install, read
// rows, install what was taken. The RAII guards below implement both orders
// and restore the slot also when the guarded code throws.
//
// Taking, installing or clearing the slot from inside a hook call is a
// programming error: an internal invariant (ORVEL_ASSERT) that debug and
// sanitizer builds check.

#include <memory>
#include <string_view>
#include <utility>

#include "model/string_id.hpp"

namespace orvel {

// A type-erased intern callable that owns its state (for example a pool
// reference and a cache).
class InternHookFn {
 public:
  virtual ~InternHookFn() = default;
  virtual StringId intern(std::string_view text) = 0;
};

using InternHook = std::unique_ptr<InternHookFn>;

namespace detail {
template <class F>
class CallableInternHook final : public InternHookFn {
 public:
  explicit CallableInternHook(F f) : f_(std::move(f)) {}
  StringId intern(std::string_view text) override { return f_(text); }

 private:
  F f_;
};
}  // namespace detail

// Wraps any callable `StringId(std::string_view)` as an InternHook.
template <class F>
InternHook make_intern_hook(F f) {
  return std::make_unique<detail::CallableInternHook<F>>(std::move(f));
}

// Empties the calling thread's slot and returns what it held (or null).
InternHook take_intern_hook();

// Puts `hook` (possibly null) into the calling thread's slot, releasing what
// the slot held before. During thread teardown, after the slot has been
// released, the hook is released at once and the slot stays empty.
void install_intern_hook(InternHook hook);

// Empties the calling thread's slot, releasing the callable it held.
void clear_model_hooks();

// True when the calling thread's slot holds a callable.
bool has_intern_hook() noexcept;

// Interns `text` through the calling thread's hook; 0 with an empty slot.
StringId call_intern_hook(std::string_view text);

// "install ... clear": installs a hook for the guard's lifetime and clears
// the slot when the guard ends.
class ScopedInternHook {
 public:
  explicit ScopedInternHook(InternHook hook) { install_intern_hook(std::move(hook)); }
  ~ScopedInternHook() { clear_model_hooks(); }
  ScopedInternHook(const ScopedInternHook&) = delete;
  ScopedInternHook& operator=(const ScopedInternHook&) = delete;
};

// "take, install ... put back": sets the thread's current hook aside,
// installs `hook`, and puts the set-aside hook back (possibly none) when the
// guard ends, which releases `hook`.
class SwappedInternHook {
 public:
  explicit SwappedInternHook(InternHook hook) : previous_(take_intern_hook()) {
    try {
      install_intern_hook(std::move(hook));
    } catch (...) {
      install_intern_hook(std::move(previous_));
      throw;
    }
  }
  ~SwappedInternHook() { install_intern_hook(std::move(previous_)); }
  SwappedInternHook(const SwappedInternHook&) = delete;
  SwappedInternHook& operator=(const SwappedInternHook&) = delete;

 private:
  InternHook previous_;
};

}  // namespace orvel
