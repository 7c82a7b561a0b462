#include "util/no_destructor.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>

namespace orvel {
namespace {

struct Counted {
  explicit Counted(int* destroyed) : destroyed(destroyed) {}
  constexpr Counted() = default;
  ~Counted() {
    if (destroyed != nullptr) ++*destroyed;
  }
  int* destroyed = nullptr;
};

// A trivially destructible wrapper is what keeps a static one off the list
// of destructors run at exit.
static_assert(std::is_trivially_destructible_v<NoDestructor<Counted>>);
static_assert(std::is_trivially_destructible_v<NoDestructor<std::string>>);

// Constant initialisation is what the constant form is for; this line does
// not compile otherwise.
constinit const ConstantNoDestructor<Counted> kConstant{};

TEST(NoDestructor, NeverRunsTheDestructorOfItsValue) {
  int destroyed = 0;
  {
    NoDestructor<Counted> held(&destroyed);
    EXPECT_EQ(held->destroyed, &destroyed);
    EXPECT_EQ(&*held, held.get());
  }
  {
    ConstantNoDestructor<Counted> held(&destroyed);
    EXPECT_EQ(held->destroyed, &destroyed);
  }
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(kConstant->destroyed, nullptr);
}

int g_attempts = 0;

struct FailsOnce {
  FailsOnce() {
    if (++g_attempts == 1) throw std::runtime_error("first attempt");
  }
  int value = 7;
};

const FailsOnce& fails_once() {
  static const NoDestructor<FailsOnce> instance;
  return *instance;
}

TEST(NoDestructor, AFunctionLocalOneThatThrowsIsBuiltAgainOnTheNextCall) {
  EXPECT_THROW(fails_once(), std::runtime_error);
  const FailsOnce& built = fails_once();
  EXPECT_EQ(built.value, 7);
  EXPECT_EQ(&fails_once(), &built);
  EXPECT_EQ(g_attempts, 2);
}

}  // namespace
}  // namespace orvel
