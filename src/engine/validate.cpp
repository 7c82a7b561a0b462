#include "engine/validate.hpp"

#include <utility>

#include "checks/csv_validation.hpp"
#include "engine/executor.hpp"
#include "load/load_plan.hpp"
#include "notice/notice_kind.hpp"
#include "notice/shared_text.hpp"
#include "notice/validation_context.hpp"

namespace orvel {

namespace {

// The message is the error's display text, also given as "message".
struct IoError {
  static constexpr NoticeKindInfo kind{"i_o_error", NoticeSeverity::Error};
  Field<"exception", std::string_view> exception;
  Field<"message", std::string_view> text;
  std::string message() const { return std::string(text.value); }
};

struct MalformedJson {
  static constexpr NoticeKindInfo kind{"malformed_json", NoticeSeverity::Error};
  LocFile file;
  Field<"message", std::string_view> text;
  std::string message() const { return std::string(text.value); }
};

struct RuntimeExceptionInLoader {
  static constexpr NoticeKindInfo kind{"runtime_exception_in_loader_error", NoticeSeverity::Error,
                                       "runtime exception while loading gtfs"};
  Field<"exception", std::string_view> exception;
  Field<"filename", std::string_view> filename;
  Field<"message", std::string_view> text;
};

ValidationNotice io_error_notice(std::string_view label, std::string_view message) {
  return make_notice(IoError{.exception = label, .text = message});
}

}  // namespace

ValidationNotice notice_from_load_failure(const GtfsInputError& error) {
  using E = GtfsInputError;
  switch (error.kind()) {
    case E::Kind::MissingFile:
      return missing_required_file_notice(error.get<E::MissingFile>()->file_name);
    case E::Kind::Csv: {
      const E::Csv& csv = *error.get<E::Csv>();
      if (!csv.text) return notice_csv_parsing_failed(csv.error);
      // Only a display text is known: it becomes the message of an error
      // without positions.
      CsvRowError row_error = csv.error;
      row_error.message = *csv.text;
      return notice_csv_parsing_failed(row_error);
    }
    case E::Kind::Json: {
      const E::Json& json = *error.get<E::Json>();
      return make_notice(MalformedJson{.file = json.file_name, .text = json.source});
    }
    case E::Kind::MissingPath:
      return io_error_notice("MissingPath", fmt_gtfs_input_error(error));
    case E::Kind::InvalidPath:
      return io_error_notice("InvalidPath", fmt_gtfs_input_error(error));
    case E::Kind::InvalidZip:
      return io_error_notice("InvalidZip", fmt_gtfs_input_error(error));
    case E::Kind::NotAFile:
      return io_error_notice("NotAFile", fmt_gtfs_input_error(error));
    case E::Kind::Io:
      return io_error_notice(kIoErrorLabel, fmt_io_error(error.get<E::Io>()->source));
    case E::Kind::IoRead:
      return io_error_notice(kIoErrorLabel, fmt_io_error(error.get<E::IoRead>()->source));
    case E::Kind::ZipArchive:
      return io_error_notice(kArchiveErrorLabel, fmt_zip_error(error.get<E::ZipArchive>()->source));
    case E::Kind::Zip:
      return io_error_notice(kArchiveErrorLabel, fmt_zip_error(error.get<E::Zip>()->source));
  }
  return io_error_notice(kIoErrorLabel, fmt_gtfs_input_error(error));
}

ValidationNotice runtime_exception_in_loader_notice(std::string_view path,
                                                    std::string_view message) {
  return make_notice(
      RuntimeExceptionInLoader{.exception = "panic", .filename = path, .text = message});
}

ValidationOutcome validate_feed(const InputLocation& location, const ValidatorRegistry& registry,
                                ProgressSink* progress) {
  return validate_feed(location, read_input_limits(), registry, progress, read_timing_lines());
}

ValidationOutcome validate_feed(const InputLocation& location, const InputLimits& limits,
                                const ValidatorRegistry& registry, ProgressSink* progress,
                                TimingLines timing_lines,
                                std::optional<ZipArchiveResult> archive) {
  // The run's table of shared texts, installed for the load and the rules
  // (their snapshots take it along): a long value is held once by all the
  // notices that carry it, however far apart they are made.
  ValidationContextSnapshot settings = current_validation_context();
  if (!settings.shared_texts) settings.shared_texts = std::make_shared<SharedTextTable>();
  const ValidationContextScope shared_texts(settings);

  ValidationOutcome outcome{new_notice_container(), std::nullopt};
  NoticeContainer& notices = outcome.notices;

  // One input for the scan and the load: a zip archive's directory is read
  // once.
  const GtfsInput input = new_gtfs_input(location, limits, std::move(archive));

  // A scan that fails is silent; whatever it found before failing is dropped.
  if (auto scanned = scan_input_files(input)) {
    for (ValidationNotice& notice : *scanned) push_notice(notices, std::move(notice));
  }

  // The load reports into a container of its own, merged only when it
  // returns, so nothing of a load that throws survives.
  std::optional<InputResult<GtfsFeed>> loaded;
  std::optional<std::string> failure;
  NoticeContainer load_notices;
  load_notices.notice_cap = notices.notice_cap;
  try {
    loaded.emplace(load_feed(input, load_notices, progress, timing_lines));
  } catch (...) {
    failure = exception_text(std::current_exception());
  }
  if (failure) {
    push_notice(notices, runtime_exception_in_loader_notice(location.path, *failure));
    return outcome;
  }
  merge_notices(notices, std::move(load_notices));
  if (!*loaded) {
    push_notice(notices, notice_from_load_failure(loaded->error()));
    return outcome;
  }
  outcome.feed.emplace(std::move(loaded->value()));
  loaded.reset();
  run_validators(registry, *outcome.feed, notices, progress, nullptr, timing_lines);
  return outcome;
}

}  // namespace orvel
