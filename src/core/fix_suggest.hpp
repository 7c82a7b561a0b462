#pragma once

// Helpers that decide on fix suggestions for malformed values.

#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// True for one optional "+" or "-" followed by one or more ASCII digits and
// nothing else. No blanks, no other digit characters, no length limit.
bool is_signed_integer_text(std::string_view text) noexcept;

// The scheme-prefix repair of a URL value: "https://" followed by the value
// trimmed of Unicode White_Space, when the trimmed value holds no "://",
// holds a ".", and the prefixed text parses as an absolute URL. The text is
// returned as built, not in the parser's normalised form.
std::optional<std::string> suggest_url_fix(std::string_view value);

}  // namespace orvel
