// All rules of the default registry over every fixture feed and every feed of
// the shared corpus, with the switches off and with thorough mode and the
// Google rules on: every notice is one of the kinds its code declares, and
// neither a loader nor a rule fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/executor.hpp"
#include "engine/validate.hpp"
#include "../feed_corpus.hpp"
#include "rule_test_support.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace orvel::testing;

// Every folder under tests/fixtures that holds feed files, and every zip
// file there, then the corpus's feeds.
std::vector<InputLocation> sweep_inputs() {
  std::vector<InputLocation> inputs;
  std::vector<fs::path> folders;
  for (const auto& entry : fs::recursive_directory_iterator(ORVEL_FIXTURES_DIR)) {
    const fs::path& path = entry.path();
    if (entry.is_regular_file() && path.extension() == ".zip") {
      inputs.push_back({path.string(), 0});
    } else if (entry.is_regular_file() &&
               (path.extension() == ".txt" || path.extension() == ".geojson")) {
      folders.push_back(path.parent_path());
    }
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const fs::path& folder : folders) inputs.push_back({folder.string(), 1});
  for (const fs::path& zip : feed_corpus_zips()) inputs.push_back({zip.string(), 0});
  return inputs;
}

// The first problem met for each code, so that a broken kind is named once
// and not once per notice.
class Problems {
 public:
  void check(const NoticeContainer& notices, const std::string& where) {
    for (const ValidationNotice& n : notices.notices) {
      if (n.code() == "runtime_exception_in_validator_error" ||
          n.code() == "runtime_exception_in_loader_error") {
        add(std::string(n.code()), where + ": " + describe(presented(n)));
        continue;
      }
      const ::testing::AssertionResult fits = fits_a_declared_kind(n);
      if (!fits) add(std::string(n.code()), where + ": " + std::string(fits.message()));
    }
  }
  const std::map<std::string, std::string>& first_by_code() const { return first_; }

 private:
  void add(const std::string& code, std::string text) { first_.try_emplace(code, std::move(text)); }
  std::map<std::string, std::string> first_;
};

TEST(RuleSweep, EveryNoticeFitsADeclaredKindAndNothingFails) {
  const std::vector<InputLocation> inputs = sweep_inputs();
  ASSERT_GE(inputs.size(), 3u) << "the fixture feeds are missing";
  const ValidatorRegistry registry = build_default_validators();
  const ValidationContextSnapshot on = Settings{.thorough = true, .google = true}.snapshot();
  const ValidationContextSnapshot off = Settings{}.snapshot();
  Problems problems;
  std::size_t checked = 0;
  for (const InputLocation& input : inputs) {
    SCOPED_TRACE(input.path);
    // Loaders and rules with both switches on; the loaded feed then goes
    // through the rules once more with both off.
    std::optional<ValidationOutcome> outcome;
    {
      const ValidationContextScope scope(on);
      outcome.emplace(validate_feed(input, registry));
    }
    problems.check(outcome->notices, input.path + " (on)");
    checked += outcome->notices.notices.size();
    if (!outcome->feed) continue;
    NoticeContainer rules_off;
    {
      const ValidationContextScope scope(off);
      run_validators(registry, *outcome->feed, rules_off);
    }
    problems.check(rules_off, input.path + " (off)");
    checked += rules_off.notices.size();
  }
  EXPECT_GT(checked, 0u);
  for (const auto& [code, text] : problems.first_by_code()) ADD_FAILURE() << code << ": " << text;
}

}  // namespace
}  // namespace orvel
