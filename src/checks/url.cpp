#include "checks/url.hpp"

#include <array>
#include <string>

#include "checks/idna.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace orvel {
namespace {

constexpr bool is_c0_or_space(char c) noexcept {
  return static_cast<unsigned char>(c) <= 0x20;
}
constexpr bool is_tab_or_newline(char c) noexcept {
  return c == '\t' || c == '\n' || c == '\r';
}

// Code points forbidden in any host (the opaque-host test).
constexpr bool is_forbidden_host_char(char c) noexcept {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Forbidden host code points plus C0 controls, "%" and DEL (the domain test).
constexpr bool is_forbidden_domain_char(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return is_forbidden_host_char(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// Scheme lookup: the six special schemes of the Standard. `scheme` is
// compared ASCII case-insensitively since the parser lower-cases it.
enum class SchemeKind { NotSpecial, Special, File };

SchemeKind classify_scheme(std::string_view scheme) noexcept {
  if (ascii_iequals(scheme, "file")) return SchemeKind::File;
  if (ascii_iequals(scheme, "http") || ascii_iequals(scheme, "https") ||
      ascii_iequals(scheme, "ws") || ascii_iequals(scheme, "wss") ||
      ascii_iequals(scheme, "ftp")) {
    return SchemeKind::Special;
  }
  return SchemeKind::NotSpecial;
}

// ---- IPv4 -----------------------------------------------------------------

// Values are saturated here: anything above 2^32 fails every later test.
constexpr std::uint64_t kIpv4Saturation = std::uint64_t{1} << 40;

// The IPv4 number parser: decimal, "0x"/"0X" hexadecimal or leading-"0"
// octal. Returns false on failure.
bool parse_ipv4_number(std::string_view input, std::uint64_t& value) noexcept {
  if (input.empty()) return false;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  value = 0;
  for (char c : input) {
    unsigned digit;
    if (radix == 16) {
      if (!is_ascii_hex_digit(c)) return false;
      digit = static_cast<unsigned>(ascii_hex_value(c));
    } else {
      if (!is_ascii_digit(c)) return false;
      digit = static_cast<unsigned>(c - '0');
      if (digit >= radix) return false;
    }
    value = value * radix + digit;
    if (value > kIpv4Saturation) value = kIpv4Saturation;
  }
  return true;
}

// The "ends in a number" test on an ASCII domain.
bool ends_in_a_number(std::string_view domain) noexcept {
  // Last label, ignoring one trailing empty label.
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  const std::size_t dot = domain.rfind('.');
  std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (is_ascii_digits(last)) return true;
  std::uint64_t ignored;
  return parse_ipv4_number(last, ignored);
}

// The IPv4 parser; only success or failure matters here.
bool parse_ipv4(std::string_view domain) noexcept {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view part = domain.substr(
        start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return false;  // more than four parts
    if (!parse_ipv4_number(part, numbers[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  return numbers[count - 1] < limit;
}

// ---- IPv6 -----------------------------------------------------------------

bool parse_ipv6(std::string_view input) noexcept {
  std::array<std::uint32_t, 8> address{};
  std::size_t piece = 0;
  bool has_compress = false;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    ++piece;
    has_compress = true;
  }
  while (at(p) != -1) {
    if (piece == 8) return false;
    if (at(p) == ':') {
      if (has_compress) return false;
      ++p;
      ++piece;
      has_compress = true;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && p < n && is_ascii_hex_digit(input[p])) {
      value = value * 16 + static_cast<std::uint32_t>(ascii_hex_value(input[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return false;
      p -= length;
      if (piece > 6) return false;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (p >= n || !is_ascii_digit(input[p])) return false;
        while (p < n && is_ascii_digit(input[p])) {
          const int number = input[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        address[piece] = address[piece] * 0x100 + static_cast<std::uint32_t>(ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece] = value;
    ++piece;
  }
  if (!has_compress && piece != 8) return false;
  return true;
}

// ---- hosts ----------------------------------------------------------------

// Checks an ASCII domain (already IDNA-converted or lower-cased; the checks
// below are case-insensitive, so the unconverted fast-path text also works).
UrlParseResult check_ascii_domain(std::string_view ascii) {
  for (char c : ascii) {
    if (is_forbidden_domain_char(c)) return UrlError::InvalidDomainCharacter;
  }
  if (ends_in_a_number(ascii) && !parse_ipv4(ascii)) return UrlError::InvalidIpv4Address;
  return {};
}

// True when the domain is all ASCII. Such a domain needs only ASCII
// lower-casing: for labels without "xn--" the Standard states that UTS-46
// gives the same result, and ASCII labels that start with "xn--" are kept as
// written even when their Punycode is invalid, as the web-platform-tests data
// requires ("http://a.b.c.xn--pokxncvks" parses).
bool is_ascii_domain(std::string_view domain) noexcept {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The host parser for a non-empty host of a special scheme (not opaque).
UrlParseResult parse_domain_host(std::string_view input) {
  // Percent-decoding is needed only when a "%" is present.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
          is_ascii_hex_digit(input[i + 2])) {
        decoded.push_back(
            static_cast<char>(ascii_hex_value(input[i + 1]) * 16 + ascii_hex_value(input[i + 2])));
        i += 2;
      } else {
        decoded.push_back(input[i]);
      }
    }
    domain = decoded;
  }
  // ASCII domains skip ICU; the checks below ignore ASCII case, so the text
  // need not even be lower-cased.
  if (is_ascii_domain(domain)) {
    if (domain.empty()) return UrlError::IdnaError;
    return check_ascii_domain(domain);
  }
  // UTF-8 decoding replaces ill-formed bytes by U+FFFD (which UTS-46 then
  // disallows).
  std::string repaired;
  if (!is_valid_utf8(domain)) {
    repaired = utf8_lossy(domain);
    domain = repaired;
  }
  std::string ascii;
  if (!uts46_to_ascii(domain, ascii) || ascii.empty()) return UrlError::IdnaError;
  return check_ascii_domain(ascii);
}

UrlParseResult parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return UrlError::InvalidIpv6Address;
    if (!parse_ipv6(input.substr(1, input.size() - 2))) return UrlError::InvalidIpv6Address;
    return {};
  }
  if (is_opaque) {
    for (char c : input) {
      if (is_forbidden_host_char(c)) return UrlError::InvalidDomainCharacter;
    }
    return {};
  }
  return parse_domain_host(input);
}

// ---- the state machine ----------------------------------------------------

// Authority, host and port states, starting right after the slashes.
UrlParseResult parse_authority(std::string_view s, std::size_t start, bool special) {
  const std::size_t n = s.size();
  auto ends_authority = [&](char c) {
    return c == '/' || c == '?' || c == '#' || (special && c == '\\');
  };
  // Authority state: find the end and the last "@" before it.
  std::size_t end = start;
  std::size_t host_start = start;
  bool at_sign_seen = false;
  while (end < n && !ends_authority(s[end])) {
    if (s[end] == '@') {
      at_sign_seen = true;
      host_start = end + 1;
    }
    ++end;
  }
  if (at_sign_seen && host_start == end) return UrlError::EmptyHost;

  // Host state.
  bool inside_brackets = false;
  std::size_t i = host_start;
  for (; i < end; ++i) {
    const char c = s[i];
    if (c == ':' && !inside_brackets) break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  const std::string_view host = s.substr(host_start, i - host_start);
  if (i < end) {  // stopped at ":"
    if (host.empty()) return UrlError::EmptyHost;
    if (auto r = parse_host(host, !special); !r) return r;
    // Port state: digits up to the end of the authority.
    std::uint32_t port = 0;
    for (std::size_t j = i + 1; j < end; ++j) {
      if (!is_ascii_digit(s[j])) return UrlError::InvalidPort;
      port = port * 10 + static_cast<std::uint32_t>(s[j] - '0');
      if (port > 65535) return UrlError::InvalidPort;
    }
    return {};
  }
  if (special && host.empty()) return UrlError::EmptyHost;
  return parse_host(host, !special);
}

// File state, file slash state and file host state. Without a base URL
// nothing but the host can fail.
UrlParseResult parse_file_url(std::string_view s, std::size_t p) {
  const std::size_t n = s.size();
  auto is_slash = [](char c) { return c == '/' || c == '\\'; };
  if (p >= n || !is_slash(s[p])) return {};          // path state
  if (p + 1 >= n || !is_slash(s[p + 1])) return {};  // path state
  std::size_t start = p + 2;
  std::size_t end = start;
  while (end < n && !is_slash(s[end]) && s[end] != '?' && s[end] != '#') ++end;
  const std::string_view buffer = s.substr(start, end - start);
  // A Windows drive letter ("c:" or "c|") is kept as the first path segment.
  if (buffer.size() == 2 && is_ascii_alpha(buffer[0]) && (buffer[1] == ':' || buffer[1] == '|')) {
    return {};
  }
  if (buffer.empty()) return {};
  return parse_host(buffer, false);
}

UrlParseResult parse_processed(std::string_view s) {
  const std::size_t n = s.size();
  // Scheme start state and scheme state.
  if (n == 0 || !is_ascii_alpha(s[0])) return UrlError::RelativeUrlWithoutBase;
  std::size_t i = 1;
  while (i < n && (is_ascii_alpha(s[i]) || is_ascii_digit(s[i]) || s[i] == '+' || s[i] == '-' ||
                   s[i] == '.')) {
    ++i;
  }
  // No ":" after the scheme characters: the no-scheme state, which fails
  // without a base URL.
  if (i == n || s[i] != ':') return UrlError::RelativeUrlWithoutBase;
  const SchemeKind kind = classify_scheme(s.substr(0, i));
  std::size_t p = i + 1;
  switch (kind) {
    case SchemeKind::File:
      return parse_file_url(s, p);
    case SchemeKind::Special:
      // Special authority slashes and ignore-slashes states: skip every "/"
      // and "\" before the authority.
      while (p < n && (s[p] == '/' || s[p] == '\\')) ++p;
      return parse_authority(s, p, true);
    case SchemeKind::NotSpecial:
      // Path-or-authority state after "x:/"; an authority only after "x://".
      if (p + 1 < n && s[p] == '/' && s[p + 1] == '/') return parse_authority(s, p + 2, false);
      // Path and opaque-path states never fail.
      return {};
  }
  return {};
}

}  // namespace

std::string_view url_error_text(UrlError error) noexcept {
  switch (error) {
    case UrlError::TooLong: return "URLs more than 4 GB are not supported";
    case UrlError::RelativeUrlWithoutBase: return "relative URL without a base";
    case UrlError::EmptyHost: return "empty host";
    case UrlError::InvalidIpv6Address: return "invalid IPv6 address";
    case UrlError::InvalidDomainCharacter: return "invalid domain character";
    case UrlError::IdnaError: return "invalid international domain name";
    case UrlError::InvalidIpv4Address: return "invalid IPv4 address";
    case UrlError::InvalidPort: return "invalid port number";
  }
  return "invalid URL";
}

UrlParseResult parse_url_with_limit(std::string_view input, std::uint64_t max_bytes) {
  // Pre-processing: strip leading and trailing C0 controls and spaces, then
  // remove every tab, LF and CR.
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string cleaned;
  std::string_view s = input;
  std::size_t removed = 0;
  for (char c : input) removed += is_tab_or_newline(c) ? 1 : 0;
  if (input.size() - removed > max_bytes) return UrlError::TooLong;
  if (removed != 0) {
    cleaned.reserve(input.size() - removed);
    for (char c : input) {
      if (!is_tab_or_newline(c)) cleaned.push_back(c);
    }
    s = cleaned;
  }
  return parse_processed(s);
}

UrlParseResult parse_url(std::string_view input) { return parse_url_with_limit(input, kMaxUrlBytes); }

bool url_parses(std::string_view input) { return parse_url(input).ok(); }

}  // namespace orvel
