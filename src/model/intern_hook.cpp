#include "model/intern_hook.hpp"

#include "util/assert.hpp"

namespace orvel {

namespace {

// Trivially destructible per-thread state: it stays readable during thread
// teardown, after the owner below has been destroyed.
struct SlotState {
  InternHookFn* hook;
  // > 0: that many hook calls under way; -1: the slot is being changed.
  int borrow;
  bool torn_down;
};

constinit thread_local SlotState tls_slot{nullptr, 0, false};

// Releases the callable still in the slot when the thread ends.
struct SlotOwner {
  bool registered = false;
  ~SlotOwner() {
    tls_slot.torn_down = true;
    InternHookFn* hook = tls_slot.hook;
    tls_slot.hook = nullptr;
    delete hook;
  }
};

thread_local SlotOwner tls_owner;

void ensure_owner_registered() {
  // The first use of the owner on this thread registers its destructor.
  if (!tls_owner.registered) tls_owner.registered = true;
}

// Exclusive use of the slot for take/install/clear.
class ExclusiveBorrow {
 public:
  ExclusiveBorrow() {
    ORVEL_ASSERT(tls_slot.borrow == 0);  // not changed from inside a hook call
    tls_slot.borrow = -1;
  }
  ~ExclusiveBorrow() { tls_slot.borrow = 0; }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
};

class SharedBorrow {
 public:
  SharedBorrow() {
    ORVEL_ASSERT(tls_slot.borrow >= 0);  // not called while the slot is being changed
    ++tls_slot.borrow;
  }
  ~SharedBorrow() { --tls_slot.borrow; }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
};

}  // namespace

InternHook take_intern_hook() {
  ExclusiveBorrow borrow;
  InternHook taken(tls_slot.hook);
  tls_slot.hook = nullptr;
  return taken;
}

void install_intern_hook(InternHook hook) {
  if (tls_slot.torn_down) {
    // The thread is ending and the slot's owner is gone: nothing could
    // release a hook stored now, so it is released on return and the slot
    // stays empty. (Throwing here would end the process, as this runs from
    // destructors.)
    return;
  }
  ExclusiveBorrow borrow;
  ensure_owner_registered();
  InternHook old(tls_slot.hook);
  tls_slot.hook = hook.release();
  old.reset();  // released while the slot is still borrowed exclusively
}

void clear_model_hooks() {
  ExclusiveBorrow borrow;
  InternHook old(tls_slot.hook);
  tls_slot.hook = nullptr;
  old.reset();
}

bool has_intern_hook() noexcept { return tls_slot.hook != nullptr; }

StringId call_intern_hook(std::string_view text) {
  if (tls_slot.hook == nullptr) {
    ORVEL_ASSERT(tls_slot.borrow >= 0);  // not called while the slot is being changed
    return 0;
  }
  SharedBorrow borrow;
  return tls_slot.hook->intern(text);
}

}  // namespace orvel
