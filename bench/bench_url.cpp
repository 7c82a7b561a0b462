// URL parser throughput over a list of typical feed URLs (agency, route,
// stop and fare URLs, plus a few that fail). Reports nanoseconds per URL;
// never passes or fails.
//
// Build with -DORVEL_BUILD_BENCH=ON; the binary is build/<dir>/bench_url.

#include <chrono>
#include <cstdio>
#include <string_view>

#include "checks/url.hpp"

namespace {

constexpr std::string_view kUrls[] = {
    "https://www.example-transit.org",
    "https://www.example-transit.org/fares",
    "http://example.com/routes/route_12.html",
    "https://example.gov/stops/12345?lang=en",
    "https://www.bvg.de/de/verbindungen/linienuebersicht/u2",
    "https://transit.example.org:8443/info#top",
    "http://10.0.0.1/feed",
    "https://bücher.example/stops",
    "https://münchen.example.de/",
    "mailto:info@example.org",
    "tel:+1-555-0100",
    "www.example.org",           // no scheme
    "https://",                  // empty host
    "https://bad host.example",  // forbidden character
    "https://1.2.3.999/",        // bad IPv4
    "https://example.org:99999/",
};

}  // namespace

int main() {
  constexpr int kRounds = 200000;
  std::size_t accepted = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (std::string_view url : kUrls) accepted += orvel::parse_url(url).ok() ? 1 : 0;
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double total = static_cast<double>(kRounds) * static_cast<double>(std::size(kUrls));
  const double ns = std::chrono::duration<double, std::nano>(elapsed).count();
  std::printf("url parser: %.0f URLs, %.1f ns per URL, %zu accepted\n", total, ns / total,
              accepted);
  return 0;
}
