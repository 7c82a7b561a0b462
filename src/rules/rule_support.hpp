// Small helpers the rules share: pool texts. The ASCII, UTF-8, integer and
// date helpers rules use are the util ones, named here as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/feed.hpp"
#include "model/value_types.hpp"
#include "util/ascii.hpp"
#include "util/civil_date.hpp"
#include "util/integer_text.hpp"
#include "util/utf8.hpp"

namespace orvel::rules {

// The pool text of `id` (already trimmed); the empty text for 0.
std::string resolve(const GtfsFeed& feed, StringId id);
// The pool text of an optional id; the empty text when absent.
std::string resolve(const GtfsFeed& feed, const std::optional<StringId>& id);

// True when the optional id is present and not the empty text.
constexpr bool takes_part(const std::optional<StringId>& id) noexcept {
  return id.has_value() && *id != 0;
}

using orvel::add_days;
using orvel::ascii_iequals;
using orvel::ascii_lower;
using orvel::count_scalar_values;
using orvel::decode_utf8_char;
using orvel::fmt_compact_date;
using orvel::parse_decimal_u32;

}  // namespace orvel::rules
