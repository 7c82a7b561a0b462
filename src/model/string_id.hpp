#pragma once

#include <cstdint>

namespace orvel {

// Identifier of an interned, white-space-trimmed text of the run's string
// pool. 0 stands for the empty text. Ids depend on thread timing: compare them
// for equality only, never order output by them.
using StringId = std::uint32_t;

// The one id the pool never hands out; an absent optional id is stored as it
// (see CompactOptional), which keeps "present with id 0" a state of its own.
inline constexpr StringId kAbsentStringId = 0xFFFFFFFFu;

}  // namespace orvel
