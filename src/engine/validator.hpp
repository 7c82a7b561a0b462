// The rule interface and the ordered rule registry.
//
// Every check that runs on a loaded feed is a rule: a stateless object with an
// id and one operation that reads the feed through its RuleContext and emits
// notices into it. The registry's order decides the order of rule notices in
// every result.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rule_context.hpp"
#include "model/feed.hpp"
#include "notice/notice.hpp"

namespace orvel {

class Validator {
 public:
  virtual ~Validator() = default;

  // The rule id, a static text such as "calendar_presence".
  virtual std::string_view name() const = 0;

  // Reads the feed and emits the rule's notices, both through `ctx`. Keeps
  // no state between calls; may be called from any worker thread.
  virtual void validate(RuleContext& ctx) const = 0;
};

struct ValidatorRegistry {
  std::vector<std::unique_ptr<Validator>> validators;
};

// One entry of the optional timing collector.
struct ValidatorTiming {
  std::string validator;
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
  std::uint8_t kind = 3;  // always 3 for a rule entry
};

// A list of timing entries guarded by a mutex; a caller of run_validators may
// pass one to learn how long each rule took.
struct ValidatorTimingCollector {
  std::mutex lock;
  std::vector<ValidatorTiming> entries;
};

}  // namespace orvel

// Declares a rule type: a stateless Validator whose name() is `ID` and whose
// validate() is defined in the rule's source. Used by the rule list.
#define ORVEL_DECLARE_RULE(TYPE, ID)                                  \
  class TYPE final : public ::orvel::Validator {                     \
   public:                                                           \
    std::string_view name() const override { return ID; }            \
    void validate(::orvel::RuleContext& ctx) const override;         \
  };
