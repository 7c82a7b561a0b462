// URL parser: accept/reject of absolute URLs without a base, and the reason
// given for every rejection.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "checks/url.hpp"

namespace orvel {
namespace {

struct UrlCase {
  std::string_view input;
  bool ok;
  UrlError error;  // ignored when ok
};

constexpr UrlCase kAccept(std::string_view input) { return {input, true, UrlError::TooLong}; }
constexpr UrlCase kReject(std::string_view input, UrlError e) { return {input, false, e}; }

void expect_case(const UrlCase& c) {
  const UrlParseResult r = parse_url(c.input);
  if (c.ok) {
    EXPECT_TRUE(r.ok()) << "input: " << c.input << " rejected with " << r.error_text();
  } else {
    ASSERT_FALSE(r.ok()) << "input: " << c.input << " accepted";
    EXPECT_EQ(r.error_text(), url_error_text(c.error)) << "input: " << c.input;
  }
}

TEST(UrlParser, ReasonTexts) {
  EXPECT_EQ(url_error_text(UrlError::TooLong), "URLs more than 4 GB are not supported");
  EXPECT_EQ(url_error_text(UrlError::RelativeUrlWithoutBase), "relative URL without a base");
  EXPECT_EQ(url_error_text(UrlError::EmptyHost), "empty host");
  EXPECT_EQ(url_error_text(UrlError::InvalidIpv6Address), "invalid IPv6 address");
  EXPECT_EQ(url_error_text(UrlError::InvalidDomainCharacter), "invalid domain character");
  EXPECT_EQ(url_error_text(UrlError::IdnaError), "invalid international domain name");
  EXPECT_EQ(url_error_text(UrlError::InvalidIpv4Address), "invalid IPv4 address");
  EXPECT_EQ(url_error_text(UrlError::InvalidPort), "invalid port number");
  EXPECT_EQ(parse_url("https://example.org").error_text(), "");
}

TEST(UrlParser, EveryFailureReason) {
  const UrlCase cases[] = {
      kReject("", UrlError::RelativeUrlWithoutBase),
      kReject("   \t ", UrlError::RelativeUrlWithoutBase),
      kReject("example.org", UrlError::RelativeUrlWithoutBase),
      kReject("/path/only", UrlError::RelativeUrlWithoutBase),
      kReject("1http://example.org", UrlError::RelativeUrlWithoutBase),
      kReject("ht tp://example.org", UrlError::RelativeUrlWithoutBase),
      kReject("https", UrlError::RelativeUrlWithoutBase),
      kReject("https://", UrlError::EmptyHost),
      kReject("https:", UrlError::EmptyHost),
      kReject("https://u@/", UrlError::EmptyHost),
      kReject("https://:80", UrlError::EmptyHost),
      kReject("foo://:80", UrlError::EmptyHost),
      kReject("foo://user@", UrlError::EmptyHost),
      kReject("https://[::1", UrlError::InvalidIpv6Address),
      kReject("https://[::1]x/", UrlError::InvalidIpv6Address),
      kReject("https://[1:2:3]/", UrlError::InvalidIpv6Address),
      kReject("https://[::1::2]/", UrlError::InvalidIpv6Address),
      kReject("https://[1:2:3:4:5:6:7:8:9]/", UrlError::InvalidIpv6Address),
      kReject("https://[::1.2.3.256]/", UrlError::InvalidIpv6Address),
      kReject("https://[::01.2.3.4]/", UrlError::InvalidIpv6Address),
      kReject("foo://[::1", UrlError::InvalidIpv6Address),
      kReject("foo://a<b/", UrlError::InvalidDomainCharacter),
      kReject("foo://a b/", UrlError::InvalidDomainCharacter),
      kReject("foo://a\\b/", UrlError::InvalidDomainCharacter),
      kReject("https://a<b.org", UrlError::InvalidDomainCharacter),
      kReject("https://a b.org/", UrlError::InvalidDomainCharacter),
      kReject("https://ex%20ample.org", UrlError::InvalidDomainCharacter),
      kReject("https://%zz.org", UrlError::InvalidDomainCharacter),
      kReject("https://a%00b.org", UrlError::InvalidDomainCharacter),
      kReject("file://host:80/x", UrlError::InvalidDomainCharacter),
      kReject("https://a\xE2\x80\x8D.org", UrlError::IdnaError),       // stray ZWJ
      kReject("https://%ff.org", UrlError::IdnaError),                 // decodes to bad UTF-8
      kReject("https://\xFF.org", UrlError::IdnaError),                // raw bad UTF-8
      kReject("https://a%C0%AF.org", UrlError::IdnaError),             // overlong form
      kReject("https://\xED\xA0\x80.org", UrlError::IdnaError),         // encoded surrogate
      kReject("https://a%E2%82", UrlError::IdnaError),                 // truncated sequence
      kReject("https://\xEF\xBF\xBD.org", UrlError::IdnaError),         // U+FFFD itself
      kReject("https://%C2%AD/", UrlError::IdnaError),                 // maps to nothing
      kReject("https://xn--a.\xC3\x9F/", UrlError::IdnaError),          // bad punycode beside non-ASCII
      kReject("https://1.2.3.256", UrlError::InvalidIpv4Address),
      kReject("https://host.999", UrlError::InvalidIpv4Address),
      kReject("https://09.1.1.1", UrlError::InvalidIpv4Address),
      kReject("https://1.2.3.4.5", UrlError::InvalidIpv4Address),
      kReject("https://256.1.1.1", UrlError::InvalidIpv4Address),
      kReject("https://1.2.65536", UrlError::InvalidIpv4Address),
      kReject("https://4294967296", UrlError::InvalidIpv4Address),
      kReject("https://a.0x", UrlError::InvalidIpv4Address),
      kReject("https://1..2", UrlError::InvalidIpv4Address),
      kReject("https://a.org:8a/", UrlError::InvalidPort),
      kReject("https://a.org:65536/", UrlError::InvalidPort),
      kReject("https://a.org:-1/", UrlError::InvalidPort),
      kReject("https://a.org:99999999999999999999999/", UrlError::InvalidPort),
      kReject("foo://a:b/", UrlError::InvalidPort),
  };
  for (const auto& c : cases) expect_case(c);
}

TEST(UrlParser, ReportsHostBeforePort) {
  expect_case(kReject("https://a<b.org:99999/", UrlError::InvalidDomainCharacter));
  expect_case(kReject("https://1.2.3.999:x/", UrlError::InvalidIpv4Address));
  expect_case(kReject("https://[::1:x/", UrlError::InvalidIpv6Address));
}

TEST(UrlParser, AcceptsWhatTheStandardAccepts) {
  const UrlCase cases[] = {
      kAccept("https://example.org"),
      kAccept("HTTPS://EXAMPLE.ORG/Path?q=1#frag"),
      kAccept("  https://example.org/  "),
      kAccept("\x01https://example.org\x1F"),
      kAccept("https://exa\tmple.org"),
      kAccept("ht\ntps://example.org"),
      kAccept("https://a.org:/"),
      kAccept("https://a.org:0080/"),
      kAccept("https://a.org:65535"),
      kAccept("https://user:pass@a.org/"),
      kAccept("https://a@b@c.org/"),
      // leniency: unknown schemes, opaque paths, slash-less special URLs
      kAccept("news:comp.lang"),
      kAccept("x:y"),
      kAccept("x:"),
      kAccept("mailto:someone@example.org"),
      kAccept("example.org:8080/x"),
      kAccept("https:example.org"),
      kAccept("https:\\\\example.org\\x"),
      kAccept("https:///example.org"),
      kAccept("https://example.org/a path?a query"),
      kAccept("https://my_host.example.org"),
      kAccept("https://-lead.example.org"),
      kAccept("https://trail-.example.org"),
      kAccept("https://a..b"),
      kAccept("foo://"),
      kAccept("foo://host:/"),
      kAccept("foo://h%zz/"),
      kAccept("foo:/x"),
      kAccept("foo:/[x"),
      // hosts: IDNA, IPv4 forms, IPv6
      kAccept("https://bücher.example/"),
      kAccept("https://xn--bcher-kva.example/"),
      kAccept("https://a.b.c.XN--pokxncvks/"),  // ASCII labels are not Punycode-checked
      kAccept("https://xn--zca.\xC3\x9F/"),
      kAccept("https://B%C3%BCcher.example/"),
      kAccept("https://faß.de/"),
      kAccept("https://1.2.3.4/"),
      kAccept("https://0x7f.0.0.1/"),
      kAccept("https://0X7F.1/"),
      kAccept("https://0177.0.0.1/"),
      kAccept("https://4294967295/"),
      kAccept("https://1.2.3.4./"),
      kAccept("https://1.2.65535/"),
      kAccept("https://a.0x1g/"),
      kAccept("https://[::1]/"),
      kAccept("https://[::1]:8080/"),
      kAccept("https://[1:2:3:4:5:6:7:8]/"),
      kAccept("https://[::ffff:1.2.3.4]/"),
      kAccept("https://[1::]/"),
      // file URLs
      kAccept("file:"),
      kAccept("file:///etc/hosts"),
      kAccept("file://localhost/x"),
      kAccept("file://c:/x"),
      kAccept("file://C|/x"),
      kAccept("file:c:/x"),
      kAccept("file://[::1]/x"),
  };
  for (const auto& c : cases) expect_case(c);
}

// With the STD3 rules off, UTS-46 passes ASCII punctuation through; the
// forbidden-character test afterwards must still reject it.
TEST(UrlParser, ForbiddenCharacterBesideNonAsciiIsNotAnIdnaError) {
  expect_case(kReject("https://b\xC3\xBC<b.org/", UrlError::InvalidDomainCharacter));
  expect_case(kReject("https://b\xC3\xBC b.org/", UrlError::InvalidDomainCharacter));
  expect_case(kReject("https://b\xC3\xBC%25b.org/", UrlError::InvalidDomainCharacter));
  expect_case(kReject("https://b\xC3\xBC.1.2.3.999/", UrlError::InvalidIpv4Address));
}

TEST(UrlParser, TooLongInputIsRefusedFirst) {
  EXPECT_EQ(parse_url_with_limit("https://example.org", 19).ok(), true);
  EXPECT_EQ(parse_url_with_limit("https://example.org", 18), UrlParseResult(UrlError::TooLong));
  // Pre-processing happens before the length check.
  EXPECT_TRUE(parse_url_with_limit("  https://exa\tmple.org \n", 19).ok());
  // Checked before any other failure.
  EXPECT_EQ(parse_url_with_limit("no scheme", 3), UrlParseResult(UrlError::TooLong));
}

TEST(UrlParser, HostileInputNeverCrashes) {
  std::string long_host = "https://" + std::string(100000, 'a') + ".org/";
  EXPECT_TRUE(parse_url(long_host).ok());
  std::string idn_label = "https://" + std::string(150, 'a') + "\xC3\xBC.org/";
  EXPECT_TRUE(parse_url(idn_label).ok());
  // ICU refuses to Punycode-encode very long labels; that is a plain IDNA
  // failure, not a crash.
  std::string huge_idn_label = "https://" + std::string(20000, 'a') + "\xC3\xBC.org/";
  EXPECT_EQ(parse_url(huge_idn_label), UrlParseResult(UrlError::IdnaError));
  std::string digits = "https://" + std::string(5000, '9') + "/";
  EXPECT_EQ(parse_url(digits), UrlParseResult(UrlError::InvalidIpv4Address));
  std::string all_bytes = "https://";
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  EXPECT_FALSE(parse_url(all_bytes).ok());
  EXPECT_FALSE(parse_url(std::string_view("https://a\0b.org", 15)).ok());
  EXPECT_FALSE(parse_url("https://[").ok());
  EXPECT_FALSE(parse_url("https://[]").ok());
  EXPECT_FALSE(parse_url("https://[:").ok());
}

TEST(UrlParser, SafeToCallFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 500; ++i) {
        if (!parse_url("https://bücher.example/").ok()) ++failures[t];
        if (parse_url("https://a\xE2\x80\x8D.org").ok()) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace orvel
