// Notice size and throughput: the bytes one stored notice takes (its heap
// included, as the allocator counts them), context insertion, one notice
// built with the setters and as a notice kind, pushing into containers with
// and without a cap, and merging containers. Reports bytes and nanoseconds
// per operation; never passes or fails.
//
// Build with -DORVEL_BUILD_BENCH=ON; the binary is build/<dir>/bench_notice.

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <mimalloc.h>

#include "notice/notice.hpp"
#include "notice/notice_kind.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ns_since(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// make_notice picks a code by i modulo the seven entries.
const char* const kCodes[] = {"foreign_key_violation", "invalid_url", "missing_required_field",
                              "duplicate_key", "leading_or_trailing_whitespaces",
                              "stop_too_far_from_shape", "fast_travel_between_consecutive_stops"};

// Every fifth notice (i % 5 == 0) is an Error and the rest are Warnings. Each has a location with
// row i + 2 and four context values of three value types.
orvel::ValidationNotice make_notice(std::size_t i) {
  using namespace orvel;
  ValidationNotice n = new_notice(kCodes[i % std::size(kCodes)],
                                  i % 5 == 0 ? NoticeSeverity::Error : NoticeSeverity::Warning,
                                  "a notice message");
  set_notice_location(n, "stop_times.txt", "stop_id", i + 2);
  insert_context_str(n, "stopId", "stop_12345");
  insert_context_u64(n, "csvRowNumber", i + 2);
  insert_context_str(n, "childFieldName", "stop_id");
  insert_context_f64(n, "distance", 12.5);
  return n;
}

// A dangling reference, as the referential-integrity rule reports it: five
// texts and the notice's own row.
orvel::ValidationNotice foreign_key_by_setters(std::size_t i) {
  using namespace orvel;
  // The message is built at run time, as the kind version's message() does, so both notices carry
  // an equal text.
  ValidationNotice n = new_notice("foreign_key_violation", NoticeSeverity::Error,
                                  std::string("missing referenced id ").append("stop_12345"));
  n.set_csv_row_number(i + 2);
  // The order lists the six context names alphabetically. csvRowNumber comes from
  // set_csv_row_number, not from an insert_context call.
  set_notice_field_order(n, {"childFieldName", "childFilename", "csvRowNumber", "fieldValue",
                             "parentFieldName", "parentFilename"});
  insert_context_str(n, "childFilename", "stop_times.txt");
  insert_context_str(n, "childFieldName", "stop_id");
  insert_context_str(n, "parentFilename", "stops.txt");
  insert_context_str(n, "parentFieldName", "stop_id");
  insert_context_str(n, "fieldValue", "stop_12345");
  return n;
}

// Declares the same notice as foreign_key_by_setters as a kind. Each named Field maps to a context
// key, and LocRow carries the row; main compares the two builds for equality.
struct ForeignKeyViolation {
  static constexpr orvel::NoticeKindInfo kind{"foreign_key_violation",
                                              orvel::NoticeSeverity::Error};
  orvel::Field<"childFieldName", std::string_view> child_field_name;
  orvel::Field<"childFilename", std::string_view> child_filename;
  orvel::LocRow row;
  orvel::Field<"fieldValue", std::string_view> field_value;
  orvel::Field<"parentFieldName", std::string_view> parent_field_name;
  orvel::Field<"parentFilename", std::string_view> parent_filename;
  std::string message() const {
    return std::string("missing referenced id ").append(field_value.value);
  }
};

orvel::ValidationNotice foreign_key_by_kind(std::size_t i) {
  // Designated initializers must follow declaration order, which is why .row sits between
  // child_filename and field_value.
  return orvel::make_notice(ForeignKeyViolation{.child_field_name = "stop_id",
                                                .child_filename = "stop_times.txt",
                                                .row = i + 2,
                                                .field_value = "stop_12345",
                                                .parent_field_name = "stop_id",
                                                .parent_filename = "stops.txt"});
}

// Committed bytes of the allocator, as it counts them (size classes and
// page overhead included).
std::size_t committed_bytes() {
  // mi_process_info fills all eight outputs; only the committed byte count is returned.
  std::size_t elapsed = 0, user = 0, system = 0, rss = 0, peak_rss = 0, commit = 0,
              peak_commit = 0, faults = 0;
  mi_process_info(&elapsed, &user, &system, &rss, &peak_rss, &commit, &peak_commit, &faults);
  return commit;
}

// Bytes one stored notice takes, its own heap included: a million notices
// built by `build` and kept in a vector of exactly that size.
template <class Build>
double bytes_per_notice(Build build) {
  constexpr std::size_t kKept = 1'000'000;
  // Collecting first gives back pages freed by earlier work, so the baseline is not inflated by
  // leftovers.
  mi_collect(true);
  const std::size_t before = committed_bytes();
  double bytes = 0;
  {
    std::vector<orvel::ValidationNotice> kept;
    // Reserving up front allocates the vector's own storage once. Its kKept ×
    // sizeof(ValidationNotice) bytes fall inside the difference, which is why the figure includes
    // each notice's inline size.
    kept.reserve(kKept);
    for (std::size_t i = 0; i < kKept; ++i) kept.push_back(build(i));
    // Measured while kept is still alive. For example, 200000000 committed bytes of growth gives
    // 200 bytes per notice.
    bytes = static_cast<double>(committed_bytes() - before) / kKept;
  }
  // The vector is gone by now; collecting again keeps the next measurement's baseline from
  // counting its pages.
  mi_collect(true);
  return bytes;
}

// A notice located by file, row and field, with a fixed message.
struct MissingRequiredField {
  // The third member gives this kind a fixed message, so it needs no message() function.
  static constexpr orvel::NoticeKindInfo kind{"missing_required_field",
                                              orvel::NoticeSeverity::Error,
                                              "a required field is empty"};
  // Only location fields, no context values: the smallest of the three notices measured.
  orvel::LocFile file;
  orvel::LocRow row;
  orvel::LocField field;
};

orvel::ValidationNotice located_only(std::size_t i) {
  return orvel::make_notice(
      MissingRequiredField{.file = "stop_times.txt", .row = i + 2, .field = "stop_id"});
}

}  // namespace

int main() {
  using namespace orvel;
  constexpr std::size_t kNotices = 1'000'000;

  // Compares three shapes of notice: location only, location plus four context values, and the
  // six-key foreign-key notice.
  std::printf("bytes per stored notice (heap included): location only %.0f, location + 4 "
              "context values %.0f, foreign_key_violation %.0f\n",
              bytes_per_notice(located_only),
              bytes_per_notice([](std::size_t i) { return make_notice(i); }),
              bytes_per_notice(foreign_key_by_kind));

  {
    std::size_t keys = 0;
    const auto start = Clock::now();
    // Each notice is a temporary, so the time includes destroying it as well as building it.
    for (std::size_t i = 0; i < kNotices; ++i) keys += make_notice(i).context_size();
    const double ns = ns_since(start);
    std::printf("context insertion: %.1f ns per notice (location + 4 setters), %zu keys\n",
                ns / kNotices, keys);
  }

  // Both builders share one function-pointer type, which lets the braced list deduce a single pair
  // type.
  for (const auto& [label, build] :
       {std::pair{"setters", &foreign_key_by_setters}, std::pair{"kind", &foreign_key_by_kind}}) {
    std::size_t keys = 0;
    auto start = Clock::now();
    for (std::size_t i = 0; i < kNotices; ++i) keys += build(i).context_size();
    const double build_ns = ns_since(start);
    NoticeContainer c;
    start = Clock::now();
    // This loop builds each notice again, so the push cost alone is roughly emit_ns minus
    // build_ns.
    for (std::size_t i = 0; i < kNotices; ++i) push_notice(c, build(i));
    const double emit_ns = ns_since(start);
    std::printf("foreign_key_violation by %s: %.1f ns to build, %.1f ns to build and push, "
                "%zu keys\n",
                label, build_ns / kNotices, emit_ns / kNotices, keys);
  }

  // Both builders take the same index, so any difference comes from the two ways of building.
  std::printf("kind and setters give the same notice: %s\n",
              foreign_key_by_setters(7) == foreign_key_by_kind(7) ? "yes" : "no");

  std::vector<ValidationNotice> prepared;
  prepared.reserve(kNotices);
  for (std::size_t i = 0; i < kNotices; ++i) prepared.push_back(make_notice(i));

  // The first pass runs without a cap, the second with a cap of 100; the kept count shows what
  // each container retained.
  for (std::optional<std::size_t> cap : {std::optional<std::size_t>{}, std::optional<std::size_t>{100}}) {
    // The copy is made before timing, so the notices can be moved in while prepared stays intact
    // for the merge test.
    std::vector<ValidationNotice> copy = prepared;
    NoticeContainer c;
    c.notice_cap = cap;
    const auto start = Clock::now();
    for (ValidationNotice& n : copy) push_notice(c, std::move(n));
    const double ns = ns_since(start);
    std::printf("push (%s): %.1f ns per notice, %zu kept\n", cap ? "cap 100" : "no cap",
                ns / kNotices, c.notices.size());
  }

  for (std::optional<std::size_t> cap : {std::optional<std::size_t>{}, std::optional<std::size_t>{100}}) {
    constexpr std::size_t kParts = 1000;
    std::vector<NoticeContainer> parts(kParts);
    // Notices go round robin into 1000 containers, 1000 each, before the clock starts, so only
    // merging is timed.
    for (std::size_t i = 0; i < kNotices; ++i) push_notice(parts[i % kParts], prepared[i]);
    NoticeContainer total;
    total.notice_cap = cap;
    const auto start = Clock::now();
    // Each part is moved into total in turn, and the cap, when set, belongs to total alone.
    for (NoticeContainer& part : parts) merge_notices(total, std::move(part));
    const double ns = ns_since(start);
    std::printf("merge (%s): %.1f ns per notice over %zu containers, %zu kept\n",
                cap ? "cap 100" : "no cap", ns / kNotices, kParts, total.notices.size());
  }
  return 0;
}
