/*
 * Runs only in thorough mode and finds default rider categories in two ways. First, the default
 * records of rider_categories.txt are collected in row order; if there are two or more, one
 * feed-wide notice names the first two. Then each fare product's rows are scanned for rider
 * categories that are among those defaults. A product whose rows name a second, different default
 * category gets one notice. Both paths build the same notice through one helper.
 */
#include "rules/fares/fare_product_default_rider_categories.hpp"

#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "notice/notice_kind.hpp"

namespace orvel {

namespace {

struct MultipleDefaultRiderCategories {
  static constexpr NoticeKindInfo kind{"fare_product_with_multiple_default_rider_categories",
                                       NoticeSeverity::Error,
                                       "fare_product has multiple default rider categories"};
  Field<"csvRowNumber1", std::uint64_t> csv_row_number1;
  Field<"csvRowNumber2", std::uint64_t> csv_row_number2;
  Field<"fareProductId", std::string_view> fare_product_id;
  Field<"riderCategoryId1", std::string_view> rider_category_id1;
  Field<"riderCategoryId2", std::string_view> rider_category_id2;
};

struct DefaultCategory {
  StringId id;
  // Row in rider_categories.txt, used only in the feed-wide notice.
  std::uint64_t row;  // in rider_categories.txt
};

// What a product has met so far: its first default category (with the
// fare_products.txt row naming it), and whether a second, different one has
// followed. Nothing after the second one matters.
struct ProductDefaults {
  StringId first_id;
  std::uint64_t first_row;
  // Set when the product's notice is made, so a third default category adds nothing.
  bool reported = false;
};

}  // namespace

// Takes ready-made texts and rows; both the feed-wide notice and the per-product notice are built
// here.
ValidationNotice multiple_default_rider_categories_notice(std::uint64_t csv_row_number1,
                                                          std::uint64_t csv_row_number2,
                                                          std::string_view fare_product_id,
                                                          std::string_view rider_category_id1,
                                                          std::string_view rider_category_id2) {
  return make_notice(MultipleDefaultRiderCategories{.csv_row_number1 = csv_row_number1,
                                        .csv_row_number2 = csv_row_number2,
                                        .fare_product_id = fare_product_id,
                                        .rider_category_id1 = rider_category_id1,
                                        .rider_category_id2 = rider_category_id2});
}

void FareProductDefaultRiderCategoriesValidator::validate(RuleContext& ctx) const {
  // Outside thorough mode the rule does nothing at all.
  if (!ctx.thorough_mode()) return;
  const TableView<FareProduct> products = ctx.table<FareProduct>();
  const TableView<RiderCategory> categories = ctx.table<RiderCategory>();
  // Both tables must exist and rider_categories.txt must have rows; fare_products.txt may still be
  // empty at this point.
  if (!products.present() || !categories.present() || categories.empty()) return;

  std::vector<DefaultCategory> defaults;
  for (const auto& [i, category, row] : categories) {
    // Only flag One counts, and the empty id 0 is left out.
    if (category.is_default_fare_category == BinaryFlag::One && category.rider_category_id != 0) {
      defaults.push_back(DefaultCategory{category.rider_category_id, row});
    }
  }
  if (defaults.empty()) return;

  // Feed-wide: the first two default records, whatever their ids, named
  // after the first fare product of the table.
  if (defaults.size() >= 2) {
    // When fare_products.txt is empty, the notice gets the empty text as its product id.
    const std::string_view first_product =
        products.empty() ? std::string_view() : ctx.text(products.records().front().fare_product_id);
    ctx.push(multiple_default_rider_categories_notice(defaults[0].row, defaults[1].row,
                                                      first_product, ctx.text(defaults[0].id),
                                                      ctx.text(defaults[1].id)));
  }
  // After the feed-wide notice, an empty product table leaves nothing to match.
  if (products.empty()) return;

  boost::unordered_flat_set<StringId> default_ids;
  default_ids.reserve(defaults.size());
  for (const DefaultCategory& d : defaults) default_ids.insert(d.id);

  // Keyed by fare_product_id, so rows of one product spread over the table are judged together.
  boost::unordered_flat_map<StringId, ProductDefaults> by_product;
  for (const auto& [i, product, row] : products) {
    if (product.fare_product_id == 0 || !product.rider_category_id.has_value()) continue;
    const StringId category = *product.rider_category_id;
    // Categories that are empty or are not defaults never touch the map.
    if (category == 0 || !default_ids.contains(category)) continue;
    const auto [it, first] =
        by_product.try_emplace(product.fare_product_id, ProductDefaults{category, row});
    ProductDefaults& seen = it->second;
    // Worked case: a product whose rows name default A, then A again, then B, then C gives one
    // notice for A and B. The second A matches the first, and C comes after the report.
    if (first || seen.reported || seen.first_id == category) continue;
    // The product's second distinct default category: reported once.
    seen.reported = true;
    // first_row is the fare_products.txt row that first named this product's first default; it is
    // paired with the current row.
    ctx.push(multiple_default_rider_categories_notice(seen.first_row, row,
                                                      ctx.text(product.fare_product_id),
                                                      ctx.text(seen.first_id), ctx.text(category)));
  }
}

}  // namespace orvel
