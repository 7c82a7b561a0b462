#include "python/core_entry.hpp"

#include <optional>

#include "engine/validate.hpp"
#include "rules/registry.hpp"

namespace orvel::py {

namespace {

// The default registry and the core entry, with no progress sink.
class DefaultCore final : public CoreEntry {
 public:
  void build_registry() override { registry_.emplace(build_default_validators()); }

  void open_input(const InputLocation& location) override {
    if ((location.is_directory & 1) == 0) archive_.emplace(open_zip_archive(location.path));
  }

  CoreView run(const InputLocation& location, const InputLimits& limits,
               const TimingLines& timing_lines) override {
    outcome_.emplace(
        validate_feed(location, limits, *registry_, nullptr, timing_lines, std::move(archive_)));
    archive_.reset();
    CoreView view;
    view.notices = &outcome_->notices;
    view.feed = outcome_->feed ? &*outcome_->feed : nullptr;
    return view;
  }

  void release() noexcept override {
    outcome_.reset();
    archive_.reset();
    registry_.reset();
  }

 private:
  std::optional<ValidatorRegistry> registry_;
  // The zip input's archive, read by open_input and handed to the run.
  std::optional<ZipArchiveResult> archive_;
  std::optional<ValidationOutcome> outcome_;
};

}  // namespace

std::unique_ptr<CoreEntry> make_default_core() { return std::make_unique<DefaultCore>(); }

}  // namespace orvel::py
