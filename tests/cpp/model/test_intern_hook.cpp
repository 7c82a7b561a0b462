#include "model/intern_hook.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "model/field_readers.hpp"
#include "model/string_pool.hpp"

namespace {

using namespace orvel;

// A hook that answers a fixed id and counts its own destruction.
InternHook fixed_hook(StringId id, std::shared_ptr<int> destroyed = nullptr) {
  struct Counter {
    std::shared_ptr<int> n;
    ~Counter() {
      if (n) ++*n;
    }
  };
  auto counter = std::make_shared<Counter>();
  counter->n = std::move(destroyed);
  return make_intern_hook([id, counter](std::string_view) { return id; });
}

StringId read_id(std::string_view text) {
  const std::string_view fields[] = {text};
  FieldCursor c{fields, 0};
  return read_field_string_id(c).value();
}

TEST(InternHook, StringIdFieldsFollowTheSlot) {
  clear_model_hooks();
  EXPECT_EQ(read_id("abc"), 0u);
  auto pool = new_string_pool();
  install_intern_hook(make_pool_intern_hook(pool));
  EXPECT_EQ(read_id("abc"), 1u);
  EXPECT_EQ(read_id(" abc "), 1u);
  clear_model_hooks();
  EXPECT_EQ(read_id("abc"), 0u);
}

TEST(InternHook, SwapGuardRestoresTheSlotExactlyAlsoOnThrow) {
  auto destroyed = std::make_shared<int>(0);
  install_intern_hook(fixed_hook(7));
  {
    SwappedInternHook guard(fixed_hook(9, destroyed));
    EXPECT_EQ(read_id("x"), 9u);
  }
  EXPECT_EQ(*destroyed, 1);  // the guard's hook is released when it ends
  EXPECT_EQ(read_id("x"), 7u);
  try {
    SwappedInternHook guard(fixed_hook(9));
    throw std::runtime_error("chunk failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(read_id("x"), 7u);

  // A saved empty slot is put back empty.
  clear_model_hooks();
  try {
    SwappedInternHook guard(fixed_hook(9));
    EXPECT_EQ(read_id("x"), 9u);
    throw std::runtime_error("chunk failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(has_intern_hook());
}

TEST(InternHook, ScopedGuardClearsAlsoOnThrow) {
  auto destroyed = std::make_shared<int>(0);
  try {
    ScopedInternHook guard(fixed_hook(3, destroyed));
    EXPECT_EQ(read_id("x"), 3u);
    throw std::runtime_error("load failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(has_intern_hook());
  EXPECT_EQ(*destroyed, 1);
}

TEST(InternHook, TakeLeavesTheSlotEmptyAndInstallReleasesTheOldHook) {
  auto destroyed = std::make_shared<int>(0);
  install_intern_hook(fixed_hook(5, destroyed));
  InternHook taken = take_intern_hook();
  EXPECT_FALSE(has_intern_hook());
  EXPECT_EQ(read_id("x"), 0u);
  install_intern_hook(std::move(taken));
  EXPECT_EQ(read_id("x"), 5u);
  install_intern_hook(nullptr);
  EXPECT_EQ(*destroyed, 1);
}

#if defined(ORVEL_SANITIZE) || !defined(NDEBUG)
// Builds that check internal invariants stop at the first change of the
// slot from inside a hook call.
TEST(InternHookDeathTest, ChangingTheSlotFromInsideAHookCallAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto change_from_inside = [](void (*change)()) {
    install_intern_hook(make_intern_hook([change](std::string_view) -> StringId {
      change();
      return 4;
    }));
    (void)read_id("x");
  };
  EXPECT_DEATH(change_from_inside([] { (void)take_intern_hook(); }), "internal invariant");
  EXPECT_DEATH(change_from_inside([] { install_intern_hook(nullptr); }), "internal invariant");
  EXPECT_DEATH(change_from_inside([] { clear_model_hooks(); }), "internal invariant");
}
#endif

TEST(InternHook, SlotsArePerThreadAndReleasedAtThreadExit) {
  auto destroyed = std::make_shared<int>(0);
  clear_model_hooks();
  std::thread t([&] {
    EXPECT_FALSE(has_intern_hook());  // a new thread starts empty
    install_intern_hook(fixed_hook(8, destroyed));
    EXPECT_EQ(read_id("x"), 8u);
  });
  t.join();
  EXPECT_EQ(*destroyed, 1);
  EXPECT_FALSE(has_intern_hook());
}

}  // namespace

namespace {

// A thread_local whose destructor runs after the hook slot's owner has been
// destroyed (it is constructed first, so it is destroyed last).
struct LateUser {
  bool active = false;
  orvel::StringId* out = nullptr;
  std::shared_ptr<int> released;
  ~LateUser() {
    if (!active) return;
    *out = orvel::call_intern_hook("late") + 100;
    // A guard unwinding this late puts its saved hook back: that hook is
    // released at once instead of being left in a slot nobody frees.
    orvel::install_intern_hook(fixed_hook(9, released));
    *out += orvel::call_intern_hook("later");
  }
};

thread_local LateUser late_user;

TEST(InternHook, UseDuringThreadTeardownSeesAnEmptySlot) {
  orvel::StringId result = 0;
  auto released = std::make_shared<int>(0);
  std::thread t([&] {
    late_user.active = true;  // constructed before the slot owner below
    late_user.out = &result;
    late_user.released = released;
    orvel::install_intern_hook(orvel::make_intern_hook([](std::string_view) {
      return orvel::StringId{7};
    }));
  });
  t.join();
  EXPECT_EQ(result, 100u);  // the hook was already released: 0 + 100 + 0
  EXPECT_EQ(*released, 1);
}

}  // namespace
