// Where the shared real feeds are: the folder named by ORVEL_FEEDS_DIR, else
// shared/feeds in the first folder above the source tree that has one (the
// repository's parent, also from a worktree further down).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace orvel::testing {

inline std::optional<std::filesystem::path> feed_corpus_dir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (const char* configured = std::getenv("ORVEL_FEEDS_DIR")) {
    if (fs::is_directory(configured, ec)) return fs::path(configured);
    return std::nullopt;
  }
  for (fs::path base = fs::path(ORVEL_SOURCE_DIR); !base.empty(); base = base.parent_path()) {
    const fs::path candidate = base / "shared" / "feeds";
    if (fs::exists(candidate / "MANIFEST.md", ec)) return candidate;
    if (base == base.parent_path()) break;
  }
  return std::nullopt;
}

// The corpus's zip files in name order; none without a corpus.
inline std::vector<std::filesystem::path> feed_corpus_zips() {
  std::vector<std::filesystem::path> zips;
  const auto dir = feed_corpus_dir();
  if (!dir) return zips;
  for (const auto& entry : std::filesystem::directory_iterator(*dir)) {
    if (entry.path().extension() == ".zip") zips.push_back(entry.path());
  }
  std::sort(zips.begin(), zips.end());
  return zips;
}

}  // namespace orvel::testing
