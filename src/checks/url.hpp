#pragma once

// Validating parser for absolute URLs, following the WHATWG URL Standard's
// basic URL parser with no base URL and no state override.
//
// The parser only answers whether a text is a valid absolute URL and, when it
// is not, why. It walks every state that can fail exactly as the Standard
// does (scheme, authority, host, port) and skips building the serialised URL,
// which nobody reads. Hosts of special schemes go through percent-decoding,
// IDNA (UTS-46 via ICU, see checks/idna.hpp) and the IPv4/IPv6 parsers.
//
// Stateless apart from the process-wide ICU converter; safe on any thread.

#include <cstdint>
#include <string_view>

namespace orvel {

// The reasons an absolute URL can fail to parse. Each has a fixed display
// text (`url_error_text`), which notices carry verbatim.
enum class UrlError : std::uint8_t {
  TooLong,                 // "URLs more than 4 GB are not supported"
  RelativeUrlWithoutBase,  // "relative URL without a base"
  EmptyHost,               // "empty host"
  InvalidIpv6Address,      // "invalid IPv6 address"
  InvalidDomainCharacter,  // "invalid domain character"
  IdnaError,               // "invalid international domain name"
  InvalidIpv4Address,      // "invalid IPv4 address"
  InvalidPort,             // "invalid port number"
};

// Display text of a URL parse failure.
std::string_view url_error_text(UrlError error) noexcept;

// Outcome of `parse_url`: success, or one failure reason.
class UrlParseResult {
 public:
  constexpr UrlParseResult() noexcept = default;  // success
  constexpr UrlParseResult(UrlError error) noexcept : ok_(false), error_(error) {}

  constexpr bool ok() const noexcept { return ok_; }
  constexpr explicit operator bool() const noexcept { return ok_; }
  // Only meaningful when !ok().
  constexpr UrlError error() const noexcept { return error_; }
  // The failure's display text; empty on success.
  std::string_view error_text() const noexcept {
    return ok_ ? std::string_view{} : url_error_text(error_);
  }

  friend constexpr bool operator==(UrlParseResult, UrlParseResult) noexcept = default;

 private:
  bool ok_ = true;
  UrlError error_ = UrlError::TooLong;
};

// Inputs longer than this (after pre-processing) are refused.
inline constexpr std::uint64_t kMaxUrlBytes = 4294967295ULL;

// Parses `input` as an absolute URL without a base. The input is UTF-8 text;
// ill-formed bytes are handled like U+FFFD and never crash the parser.
UrlParseResult parse_url(std::string_view input);

// True when `input` parses as an absolute URL (same as parse_url(...).ok()).
bool url_parses(std::string_view input);

// As `parse_url`, with the length ceiling given explicitly. Lets tests reach
// the too-long failure without a 4 GiB string.
UrlParseResult parse_url_with_limit(std::string_view input, std::uint64_t max_bytes);

}  // namespace orvel
