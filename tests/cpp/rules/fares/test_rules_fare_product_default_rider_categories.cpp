// Default rider categories of fare products (thorough mode only).
#include <gtest/gtest.h>

#include "rules/fares/fare_product_default_rider_categories.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// rider_categories.txt comes first and fare_products.txt second, so Gates can pick one by index.
Members fares(const std::string& categories, const std::string& products) {
  return {{"rider_categories.txt",
           "rider_category_id,rider_category_name,is_default_fare_category\n" + categories},
          {"fare_products.txt",
           "fare_product_id,amount,currency,rider_category_id\n" + products}};
}

// The two rows come first, then the product, then the two categories in row order.
Expected several_defaults(std::uint64_t row1, std::uint64_t row2, const char* product,
                          const char* category1, const char* category2) {
  return {"fare_product_with_multiple_default_rider_categories",
          kError,
          "fare_product has multiple default rider categories",
          {{"csvRowNumber1", row1},
           {"csvRowNumber2", row2},
           {"fareProductId", product},
           {"riderCategoryId1", category1},
           {"riderCategoryId2", category2}}};
}

// Without this setting the rule reports nothing, as the first test shows.
constexpr Settings kThorough{.thorough = true};

TEST(RuleFareProductDefaultRiderCategories, FeedWideThenPerProduct) {
  // Categories A and B are both default, and product P uses each of them.
  const Members members = fares("A,Adult,1\nB,Senior,1\n", "P,2,EUR,A\nP,2,EUR,B\n");
  EXPECT_TRUE(run_rule("fare_product_default_rider_categories", members).notices.empty());
  // The feed-wide notice names rows of rider_categories.txt, the product's
  // one rows of fare_products.txt.
  const NoticeContainer notices =
      run_rule("fare_product_default_rider_categories", members, kThorough);
  expect_notices(notices, {several_defaults(2, 3, "P", "A", "B"),
                           several_defaults(2, 3, "P", "A", "B")});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

TEST(RuleFareProductDefaultRiderCategories, Products) {
  struct Case {
    const char* label;
    std::string categories;
    std::string products;
    std::vector<Expected> expected;
  };
  // Traced: the feed-wide notice needs fare_products.txt but no record in it, and then names an
  // empty product. Otherwise it names the first product row, whatever category that row uses. Two
  // records of A count as two defaults. A product gets its own notice only when it uses two
  // distinct default categories, once, for the first two: P uses C, C, B, A and is reported for C
  // (row 3) and B (row 6). Unknown or non-default ids are skipped.
  const std::vector<Case> cases = {
      {"one default", "A,Adult,1\nB,Senior,0\n", "P,2,EUR,A\nP,2,EUR,B\n", {}},
      {"no product record", "A,Adult,1\nB,Senior,1\n", "", {several_defaults(2, 3, "", "A", "B")}},
      {"feed-wide notice names the first product whatever it uses",
       "A,Adult,1\nB,Senior,1\nC,Child,\n",
       "Q,2,EUR,C\nP,2,EUR,A\nP,2,EUR,A\nP,2,EUR,C\nP,2,EUR,\n",
       {several_defaults(2, 3, "Q", "A", "B")}},
      {"two records of one default category", "A,Adult,1\nA,Adult again,1\n", "P,2,EUR,A\n",
       {several_defaults(2, 3, "P", "A", "A")}},
      {"three defaults: reported once, for the first two",
       "A,Adult,1\nB,Senior,1\nC,Child,1\n",
       "X,2,EUR,\nP,2,EUR,C\nR,2,EUR,A\nP,2,EUR,C\nP,2,EUR,B\nR,2,EUR,B\nP,2,EUR,A\n",
       {several_defaults(2, 3, "X", "A", "B"), several_defaults(3, 6, "P", "C", "B"),
        several_defaults(4, 7, "R", "A", "B")}},
      {"category ids that are not default, or unknown", "A,Adult,1\nB,Senior,1\n",
       "P,2,EUR,Z\nP,2,EUR,A\nP,2,EUR,Y\n", {several_defaults(2, 3, "P", "A", "B")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_notices(run_rule("fare_product_default_rider_categories",
                            fares(c.categories, c.products), kThorough),
                   c.expected);
  }
}

// With only rider_categories.txt, only fare_products.txt, or a categories file with no record, no
// notice is expected.
TEST(RuleFareProductDefaultRiderCategories, Gates) {
  const Members both = fares("A,Adult,1\nB,Senior,1\n", "P,2,EUR,A\n");
  EXPECT_TRUE(run_rule("fare_product_default_rider_categories", {both[0]}, kThorough)
                  .notices.empty());
  EXPECT_TRUE(run_rule("fare_product_default_rider_categories", {both[1]}, kThorough)
                  .notices.empty());
  EXPECT_TRUE(run_rule("fare_product_default_rider_categories", fares("", "P,2,EUR,A\n"), kThorough)
                  .notices.empty());
}

TEST(RuleFareProductDefaultRiderCategories, BlankIdsAreLeftOut) {
  // Blank required ids load as the empty id: such a category is no default
  // and such a product is not checked.
  GtfsFeed feed = new_test_feed();
  auto& categories = present(feed, feed.rider_categories, FeedFile::RiderCategories);
  auto& products = present(feed, feed.fare_products, FeedFile::FareProducts);
  // Three default categories fill rows 2 to 4, the first one with the blank id.
  for (const char* id : {"", "A", "B"}) {
    RiderCategory c;
    c.rider_category_id = intern(feed, id);
    c.is_default_fare_category = BinaryFlag::One;
    add_record(categories, c);
  }
  // Products "", "" and P each use A and then B, filling rows 2 to 7.
  for (const char* product : {"", "", "P"}) {
    for (const char* category : {"A", "B"}) {
      FareProduct p;
      p.fare_product_id = intern(feed, product);
      p.rider_category_id = intern(feed, category);
      add_record(products, p);
    }
  }
  // The feed-wide notice skips the blank category (so it names rows 3 and 4) yet still names the
  // first product, blank as that is. The blank products get no notice of their own; P does.
  expect_notices(run_rule(FareProductDefaultRiderCategoriesValidator{}, feed, kThorough),
                 {several_defaults(3, 4, "", "A", "B"), several_defaults(6, 7, "P", "A", "B")});
}

}  // namespace
}  // namespace orvel
