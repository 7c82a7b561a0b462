// Runs the public web-platform-tests URL data against our parser: every case
// without a base URL must be accepted or rejected as the data says. The data
// lives outside the repository; the tests skip when it is absent.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/url.hpp"

namespace orvel {
namespace {

// The data sits beside the repository; a worktree one level further down
// finds it one more level up.
std::filesystem::path find_data_dir() {
  const std::filesystem::path near = ORVEL_SOURCE_DIR "/../shared/conformance/url";
  const std::filesystem::path far = ORVEL_SOURCE_DIR "/../../shared/conformance/url";
  if (!std::filesystem::is_directory(near) && std::filesystem::is_directory(far)) return far;
  return near;
}

const std::filesystem::path kDataDir = find_data_dir();

// Just enough JSON to read the flat test-case objects of these files: each
// case is an object whose members are strings, null, booleans or numbers.
// Nested values are skipped.
class CaseReader {
 public:
  explicit CaseReader(std::string text) : text_(std::move(text)) {}

  struct Case {
    std::optional<std::string> input;
    bool has_base = false;  // a non-null "base"
    bool failure = false;   // "failure": true
    bool output_null = false;  // "output": null (host to-ASCII data)
  };

  // Reads the top-level array; false on malformed data.
  bool read(std::vector<Case>& cases) {
    skip_ws();
    if (!eat('[')) return false;
    skip_ws();
    if (eat(']')) return true;
    while (true) {
      skip_ws();
      if (peek() == '{') {
        Case c;
        if (!read_case(c)) return false;
        cases.push_back(std::move(c));
      } else if (!skip_value()) {
        return false;
      }
      skip_ws();
      if (eat(',')) continue;
      return eat(']');
    }
  }

 private:
  bool read_case(Case& c) {
    eat('{');
    skip_ws();
    if (eat('}')) return true;
    while (true) {
      skip_ws();
      std::string key;
      if (!read_string(key)) return false;
      skip_ws();
      if (!eat(':')) return false;
      skip_ws();
      if (peek() == '"') {
        std::string value;
        if (!read_string(value)) return false;
        if (key == "input") c.input = std::move(value);
        if (key == "base") c.has_base = true;
      } else if (text_.compare(pos_, 4, "null") == 0) {
        pos_ += 4;
        if (key == "output") c.output_null = true;
      } else if (text_.compare(pos_, 4, "true") == 0) {
        pos_ += 4;
        if (key == "failure") c.failure = true;
      } else if (!skip_value()) {
        return false;
      }
      skip_ws();
      if (eat(',')) continue;
      return eat('}');
    }
  }

  bool skip_value() {
    skip_ws();
    const char c = peek();
    if (c == '"') {
      std::string ignored;
      return read_string(ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++pos_;
      skip_ws();
      if (eat(close)) return true;
      while (true) {
        if (c == '{') {
          std::string key;
          skip_ws();
          if (!read_string(key)) return false;
          skip_ws();
          if (!eat(':')) return false;
        }
        if (!skip_value()) return false;
        skip_ws();
        if (eat(',')) continue;
        return eat(close);
      }
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}' &&
           text_[pos_] != ']' && !is_ws(text_[pos_])) {
      ++pos_;
    }
    return pos_ > start;
  }

  static bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  void skip_ws() {
    while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  }
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  bool read_hex4(std::uint32_t& v) {
    if (pos_ + 4 > text_.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // Lone surrogates (the data has a few) are written as U+FFFD, which is how
  // a URL parser receiving UTF-8 would see them.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool read_string(std::string& out) {
    if (!eat('"')) return false;
    out.clear();
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp;
          if (!read_hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF && text_.compare(pos_, 2, "\\u") == 0) {
            const std::size_t save = pos_;
            pos_ += 2;
            std::uint32_t low;
            if (read_hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;
            }
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  std::string text_;
  std::size_t pos_ = 0;
};

std::optional<std::vector<CaseReader::Case>> load_cases(const char* file_name) {
  std::ifstream in(kDataDir / file_name, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::vector<CaseReader::Case> cases;
  CaseReader reader(buffer.str());
  if (!reader.read(cases)) {
    ADD_FAILURE() << "cannot read " << file_name;
    return std::vector<CaseReader::Case>{};
  }
  return cases;
}

TEST(UrlConformance, BaselessParsingCasesAcceptOrRejectAsExpected) {
  if (!std::filesystem::is_directory(kDataDir)) {
    GTEST_SKIP() << "URL conformance data not found at " << kDataDir;
  }
  auto cases = load_cases("urltestdata.json");
  if (!cases) GTEST_SKIP() << "urltestdata.json not found in " << kDataDir;
  std::size_t run = 0;
  for (const auto& c : *cases) {
    if (!c.input || c.has_base) continue;
    ++run;
    const UrlParseResult r = parse_url(*c.input);
    if (c.failure) {
      EXPECT_FALSE(r.ok()) << "should be rejected: " << testing::PrintToString(*c.input);
    } else {
      EXPECT_TRUE(r.ok()) << "should be accepted: " << testing::PrintToString(*c.input)
                          << " (got \"" << r.error_text() << "\")";
    }
  }
  EXPECT_GT(run, 500u);
}

// Hosts whose IDNA status changed with the Unicode 15.1 mapping data. The
// system ICU (72) carries Unicode 15.0 data and disallows them; the data
// expects the newer mappings. Skipped rather than pinned, so a newer ICU
// passes too.
constexpr std::string_view kUnicode151Mappings[] = {
    "look\u180Eout.net",     // MONGOLIAN VOWEL SEPARATOR, now ignored
    "look\u206Bout.net",     // ACTIVATE SYMMETRIC SWAPPING, now ignored
    "\u04C0.com",            // CYRILLIC LETTER PALOCHKA, now mapped
    "\U0002F868.com",        // CJK COMPATIBILITY IDEOGRAPH-2F868, now mapped
    "\u2183.com",            // ROMAN NUMERAL REVERSED ONE HUNDRED, now mapped
};

bool is_unicode151_mapping(const std::string& host) {
  for (std::string_view escaped : kUnicode151Mappings) {
    if (host == escaped) return true;
  }
  return false;
}

// The host to-ASCII cases, run the way the web-platform-tests run them:
// as the host of "https://{input}/x".
TEST(UrlConformance, HostToAsciiCasesAcceptOrRejectAsExpected) {
  if (!std::filesystem::is_directory(kDataDir)) {
    GTEST_SKIP() << "URL conformance data not found at " << kDataDir;
  }
  auto cases = load_cases("toascii.json");
  if (!cases) GTEST_SKIP() << "toascii.json not found in " << kDataDir;
  std::size_t run = 0;
  std::size_t skipped = 0;
  for (const auto& c : *cases) {
    if (!c.input) continue;
    if (is_unicode151_mapping(*c.input)) {
      ++skipped;
      continue;
    }
    ++run;
    const std::string url = "https://" + *c.input + "/x";
    const UrlParseResult r = parse_url(url);
    if (c.output_null) {
      EXPECT_FALSE(r.ok()) << "should be rejected: " << testing::PrintToString(url);
    } else {
      EXPECT_TRUE(r.ok()) << "should be accepted: " << testing::PrintToString(url) << " (got \""
                          << r.error_text() << "\")";
    }
  }
  EXPECT_GT(run, 0u);
  EXPECT_LE(skipped, std::size(kUnicode151Mappings));
}

}  // namespace
}  // namespace orvel
