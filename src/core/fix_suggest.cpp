#include "core/fix_suggest.hpp"

#include "core/url.hpp"
#include "model/unicode_trim.hpp"

namespace orvel {

bool is_signed_integer_text(std::string_view text) noexcept {
  // The sign is stripped before the emptiness test, so a bare "+" or "-" returns false.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<std::string> suggest_url_fix(std::string_view value) {
  const std::string_view trimmed = unicode_trim(value);
  // A value that already holds a scheme separator gets no suggestion, so a scheme is never
  // doubled.
  if (trimmed.find("://") != std::string_view::npos) return std::nullopt;
  if (trimmed.find('.') == std::string_view::npos) return std::nullopt;
  std::string candidate;
  candidate.reserve(8 + trimmed.size());
  candidate.append("https://");
  candidate.append(trimmed);
  if (!url_parses(candidate)) return std::nullopt;
  return candidate;
}

}  // namespace orvel
