// Internal invariants: conditions that only a bug of ours can break. Debug
// and sanitizer builds check them and abort with the condition's text;
// release builds compile them away.
#pragma once

namespace orvel {

[[noreturn]] void assertion_failed(const char* condition, const char* file, int line) noexcept;

}  // namespace orvel

#if defined(ORVEL_SANITIZE) || !defined(NDEBUG)
#define ORVEL_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::orvel::assertion_failed(#condition, __FILE__, __LINE__))
#else
#define ORVEL_ASSERT(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
