/*
 * Checks the pool that maps texts to dense numeric ids and back. Interning trims the text, returns
 * 0 for whitespace-only texts without storing them, and hands out 1, 2, 3 in order of first sight;
 * resolve gives the empty text for any id not issued. The tests intern from many threads at once,
 * run the id counter to its end, and check that a pool held by the intern hook lives until the
 * hooks are cleared.
 */
#include "model/string_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model/intern_hook.hpp"

namespace {

using namespace orvel;

TEST(StringPool, EmptyAndWhiteSpaceTextsInternToZeroWithoutTouchingThePool) {
  auto pool = new_string_pool();
  for (std::string text : {"", "   ", "\t\n\r\v\f", "\xE3\x80\x80", " \xC2\xA0 "}) {
    EXPECT_EQ(string_pool_intern(*pool, text), 0u);
  }
  EXPECT_EQ(pool->size(), 0u);
  EXPECT_EQ(string_pool_resolve(*pool, 0), "");
  // The first real text gets id 1, so the blank texts used no id.
  EXPECT_EQ(string_pool_intern(*pool, "first"), 1u);  // no id was used up
}

TEST(StringPool, IdsAreDenseInFirstSightOrderAndTextsAreTrimmedAndCaseSensitive) {
  auto pool = new_string_pool();
  // Leading and trailing whitespace is trimmed before lookup, so all three spellings share id 1,
  // while upper case counts as a different text.
  EXPECT_EQ(string_pool_intern(*pool, " abc "), 1u);
  EXPECT_EQ(string_pool_intern(*pool, "abc"), 1u);
  EXPECT_EQ(string_pool_intern(*pool, "\tabc\xE2\x80\xA8"), 1u);
  EXPECT_EQ(string_pool_intern(*pool, "ABC"), 2u);
  EXPECT_EQ(string_pool_intern(*pool, "\xEF\xBB\xBF" "abc"), 3u);  // U+FEFF stays
  EXPECT_EQ(pool->size(), 3u);
  EXPECT_EQ(string_pool_resolve(*pool, 1), "abc");
  EXPECT_EQ(string_pool_resolve(*pool, 2), "ABC");
  EXPECT_EQ(string_pool_resolve(*pool, 3), "\xEF\xBB\xBF" "abc");
  EXPECT_EQ(string_pool_resolve(*pool, 4), "");
  EXPECT_EQ(string_pool_resolve(*pool, 0xFFFFFFFFu), "");
}

TEST(StringPool, TextsAroundTheInlineLimitRoundTrip) {
  auto pool = new_string_pool();
  const std::string texts[] = {std::string(23, 'a'), std::string(24, 'b'), std::string(25, 'c'),
                               std::string(1000, 'd'), "a\0b"};
  std::vector<StringId> ids;
  for (const auto& t : texts) ids.push_back(string_pool_intern(*pool, t));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(string_pool_resolve(*pool, ids[i]), texts[i]);
    EXPECT_EQ(string_pool_intern(*pool, texts[i]), ids[i]);
  }
}

TEST(StringPool, ConcurrentInterningGivesOneDenseIdPerText) {
  auto pool = new_string_pool();
  constexpr int kThreads = 8;
  constexpr int kTexts = 5000;
  std::vector<std::vector<StringId>> seen(kThreads, std::vector<StringId>(kTexts));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread checks in and spins until all eight have started, so the interning calls
      // overlap as much as possible.
      ++ready;
      while (ready < kThreads) {
      }
      // Overlapping sets in different orders; every id must resolve at once.
      for (int i = 0; i < kTexts; ++i) {
        // Even threads walk the texts forward and odd threads backward, so a given text is first
        // seen by different threads.
        const int k = (t % 2 == 0) ? i : kTexts - 1 - i;
        const std::string text = "text-" + std::to_string(k);
        const StringId id = string_pool_intern(*pool, text);
        seen[t][k] = id;
        if (string_pool_resolve(*pool, id) != text) std::abort();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(pool->size(), static_cast<std::uint64_t>(kTexts));
  // Sized kTexts + 1 so it can be indexed by id directly, from 1 to kTexts.
  std::vector<bool> used(kTexts + 1, false);
  for (int k = 0; k < kTexts; ++k) {
    const StringId id = seen[0][k];
    for (int t = 1; t < kThreads; ++t) ASSERT_EQ(seen[t][k], id);
    ASSERT_GE(id, 1u);
    ASSERT_LE(id, static_cast<StringId>(kTexts));
    // All threads agree on each text's id and no id repeats, so the 5000 texts took exactly the
    // ids 1 to 5000.
    ASSERT_FALSE(used[id]);
    used[id] = true;
  }
}

TEST(StringPool, ManyThreadsInterningOneNewTextAdvanceTheCounterOnce) {
  for (int round = 0; round < 20; ++round) {
    auto pool = new_string_pool();
    std::vector<StringId> ids(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] { ids[t] = string_pool_intern(*pool, "same"); });
    }
    for (auto& th : threads) th.join();
    for (StringId id : ids) EXPECT_EQ(id, 1u);
    EXPECT_EQ(pool->size(), 1u);
  }
}

TEST(StringPool, ExhaustedCounterThrowsAndNeverHandsOutTheAbsentMarker) {
  // The counter starts at 0xFFFFFFFE, so the first new text takes that id and the next new text
  // finds none left.
  StringPool pool(0xFFFFFFFEu);
  EXPECT_EQ(pool.intern("last"), 0xFFFFFFFEu);
  EXPECT_THROW(pool.intern("one too many"), std::runtime_error);
  EXPECT_THROW(pool.intern("another"), std::runtime_error);
  // Known texts still intern and resolve.
  EXPECT_EQ(pool.intern(" last "), 0xFFFFFFFEu);
  EXPECT_EQ(pool.resolve(0xFFFFFFFEu), "last");
  EXPECT_EQ(pool.resolve(kAbsentStringId), "");
  EXPECT_EQ(pool.resolve(0), "");
  EXPECT_EQ(pool.size(), 1u);
}

TEST(StringPool, IsFreedWithItsLastReference) {
  std::weak_ptr<StringPool> weak;
  {
    auto pool = new_string_pool();
    weak = pool;
    // The hook holds its own shared reference to the pool, so the pool outlives this scope.
    install_intern_hook(make_pool_intern_hook(pool));
  }
  EXPECT_FALSE(weak.expired());  // the installed hook holds it
  EXPECT_EQ(call_intern_hook(" x "), 1u);
  clear_model_hooks();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
