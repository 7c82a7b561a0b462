/*
 * Tests the embedded spec-compliance document and the reader behind it. parse_spec_compliance
 * yields an optional document that is empty on any reading failure, and spec_labels turns it into
 * a revision label, repository@commit, and a baseline label, repository@version, both "unknown"
 * when the document is empty. The embedded document is read once, and its labels are served as the
 * same string objects to every caller and thread.
 */
#include "notice/spec_compliance.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using orvel::parse_spec_compliance;
using orvel::spec_labels;

// A complete specRevision member in object form, reused by the cases below.
constexpr const char* kRevision =
    R"("specRevision": {"repository": "o/spec", "ref": "main", "commit": "abc",
                        "committedAt": "2020-01-01T00:00:00Z", "specPaths": ["ref.md"]})";
// A complete canonicalBaseline member; with kRevision it is all a minimal document needs.
constexpr const char* kBaseline =
    R"("canonicalBaseline": {"repository": "o/val", "version": "v1.2.3",
                             "publishedAt": "2020-01-02T00:00:00Z", "rulesAsset": "rules.json"})";

// Wraps comma-joined members into a JSON object.
std::string doc(const std::string& members) { return "{" + members + "}"; }

// Keeps only the revision label, so any failed read shows up as "unknown".
std::string revision_label_of(const std::string& text) {
  return spec_labels(parse_spec_compliance(text)).spec_revision;
}

TEST(SpecCompliance, EmbeddedDocumentAndLabels) {
  const auto& document = orvel::spec_compliance();
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(orvel::spec_revision_label(), "google/transit@ac663b574aae7223e45044b7733a1f101f0ab907");
  EXPECT_EQ(orvel::canonical_baseline_label(), "none@v0.0.0");
  EXPECT_EQ(document->spec_revision.ref, "master");
  EXPECT_EQ(document->spec_revision.spec_paths, std::vector<std::string>{"gtfs/spec/en/reference.md"});
  const auto& ack = document->acknowledged;
  // The acknowledged lists are pinned by size and a sample entry, and the other three must be
  // empty.
  EXPECT_EQ(ack.fields_not_in_spec.size(), 4u);
  EXPECT_EQ(ack.fields_not_in_spec.at("trips.txt"),
            (std::vector<std::string>{"continuous_pickup", "continuous_drop_off"}));
  EXPECT_EQ(ack.required_mismatches.size(), 3u);
  EXPECT_EQ(ack.required_mismatches.at("rider_categories.txt"),
            std::vector<std::string>{"is_default_fare_category"});
  EXPECT_TRUE(ack.notices_not_in_canonical.empty());
  EXPECT_TRUE(ack.canonical_notices_not_implemented.empty());
  EXPECT_TRUE(ack.spec_files_not_supported.empty());
  EXPECT_FALSE(document->updated_at.empty());
  EXPECT_TRUE(orvel::spec_compliance_text().ends_with("}\n"));
}

TEST(SpecCompliance, LabelsAreTheSameFromEveryThread) {
  std::vector<const std::string*> revision(4), baseline(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 4; ++i) {
    // Even threads ask for the revision label first and odd threads for the baseline first, so
    // first use happens in both orders; every address must match the one seen afterwards.
    threads.emplace_back([&, i] {
      if (i % 2 == 0) {
        revision[i] = &orvel::spec_revision_label();
        baseline[i] = &orvel::canonical_baseline_label();
      } else {
        baseline[i] = &orvel::canonical_baseline_label();
        revision[i] = &orvel::spec_revision_label();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(revision[i], &orvel::spec_revision_label());
    EXPECT_EQ(baseline[i], &orvel::canonical_baseline_label());
  }
}

TEST(SpecCompliance, MinimalDocumentReadsWithDefaults) {
  const auto parsed = parse_spec_compliance(doc(std::string(kRevision) + "," + kBaseline));
  ASSERT_TRUE(parsed.has_value());
  // updatedAt and acknowledged may be absent and then default to empty.
  EXPECT_TRUE(parsed->updated_at.empty());
  EXPECT_TRUE(parsed->acknowledged.fields_not_in_spec.empty());
  const auto labels = spec_labels(parsed);
  EXPECT_EQ(labels.spec_revision, "o/spec@abc");
  EXPECT_EQ(labels.canonical_baseline, "o/val@v1.2.3");
}

TEST(SpecCompliance, ReadingRules) {
  const std::string both = std::string(kRevision) + "," + kBaseline;
  struct Case {
    std::string text;
    std::string revision_label;  // "unknown" when the document is absent
  };
  // Both sections are required and may appear only once, and only whitespace may trail the object.
  // Unknown members are ignored but must be valid JSON; updatedAt and acknowledged may be absent
  // but not null. specRevision also reads as a five-element array, repository, ref, commit,
  // committedAt, specPaths, giving r@c, while four or six elements fail; canonicalBaseline reads
  // as four. The object form needs commit but ignores unknown members such as note.
  const std::vector<Case> cases = {
      {doc(kRevision), "unknown"},
      {doc(kBaseline), "unknown"},
      {doc(both + "," + kRevision), "unknown"},
      {doc(both) + " \t\r\n", "o/spec@abc"},
      {doc(both) + " x", "unknown"},
      {doc(both) + "{}", "unknown"},
      {doc(both + R"(, "extra": {"deep": [null, 1.5]})"), "o/spec@abc"},
      {doc(both + R"(, "extra": [1,])"), "unknown"},
      {doc(both + R"(, "updatedAt": null)"), "unknown"},
      {doc(both + R"(, "updatedAt": "2020")"), "o/spec@abc"},
      {doc(both + R"(, "acknowledged": null)"), "unknown"},
      {doc(both + R"(, "acknowledged": [])"), "o/spec@abc"},
      {doc(both + R"(, "acknowledged": [[], {}, {}, {}, {}, {}, [], [], []])"), "unknown"},
      {doc(both + R"(, "acknowledged": {"fieldsNotInSpec": {"a.txt": null}})"), "unknown"},
      {doc(both + R"(, "acknowledged": {"specFilesNotSupported": [1]})"), "unknown"},
      {doc(both + R"(, "acknowledged": {"specFilesNotSupported": [], "specFilesNotSupported": []})"),
       "unknown"},
      {doc(R"("specRevision": null,)" + std::string(kBaseline)), "unknown"},
      {doc(R"("specRevision": ["r", "b", "c", "t", ["p"]],)" + std::string(kBaseline)), "r@c"},
      {doc(R"("specRevision": ["r", "b", "c", "t"],)" + std::string(kBaseline)), "unknown"},
      {doc(R"("specRevision": ["r", "b", "c", "t", [], 1],)" + std::string(kBaseline)), "unknown"},
      {doc(R"("specRevision": {"repository": "r", "ref": "b", "committedAt": "t", "specPaths": []},)" +
           std::string(kBaseline)),
       "unknown"},
      {doc(R"("specRevision": {"repository": "r", "ref": "b", "commit": "c", "committedAt": "t",
                               "specPaths": [], "note": 5},)" +
           std::string(kBaseline)),
       "r@c"},
      {doc(std::string(kRevision) + R"(, "canonicalBaseline": ["x", "v", "p", "a"])"), "o/spec@abc"},
      {"[]", "unknown"},
      {"", "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(revision_label_of(c.text), c.revision_label) << c.text;
}

TEST(SpecCompliance, RepeatedFileInAMapKeepsTheLaterList) {
  const auto parsed = parse_spec_compliance(doc(
      std::string(kRevision) + "," + kBaseline +
      R"(, "acknowledged": {"requiredMismatches": {"a.txt": ["x"], "a.txt": ["y", "z"]}})"));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->acknowledged.required_mismatches.at("a.txt"),
            (std::vector<std::string>{"y", "z"}));
}

TEST(SpecCompliance, LabelTextsAreInsertedAsTheyAre) {
  const auto parsed = parse_spec_compliance(
      R"({"specRevision": [" a b ", "", "\"q\"", "", []],
          "canonicalBaseline": ["", "", "", ""]})");
  const auto labels = spec_labels(parsed);
  // Parts are joined with @ untrimmed and unescaped: the repository with its spaces, then the
  // commit with its quotes. The all-empty baseline gives a lone @.
  EXPECT_EQ(labels.spec_revision, " a b @\"q\"");
  EXPECT_EQ(labels.canonical_baseline, "@");
}

}  // namespace
