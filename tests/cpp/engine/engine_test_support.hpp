// Helpers for engine tests: synthetic rules, pool-size control, standard
// error capture and environment variables set for one scope.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include "engine/validator.hpp"
#include "load/progress.hpp"

namespace orvel::testing {

// A rule whose body is given by the test.
class LambdaRule final : public Validator {
 public:
  using Body = std::function<void(const GtfsFeed&, NoticeContainer&)>;
  LambdaRule(std::string id, Body body) : id_(std::move(id)), body_(std::move(body)) {}
  std::string_view name() const override { return id_; }
  void validate(RuleContext& ctx) const override { body_(ctx.feed(), ctx.notices()); }

 private:
  std::string id_;
  Body body_;
};

inline void add_rule(ValidatorRegistry& registry, std::string id, LambdaRule::Body body) {
  registry.validators.push_back(std::make_unique<LambdaRule>(std::move(id), std::move(body)));
}

// A sink that ignores every call; tests override what they watch.
class QuietSink : public ProgressSink {
 public:
  void on_table_start(std::string_view) override {}
  void on_table_done(std::string_view) override {}
  void on_validator_start(std::string_view) override {}
  void on_validator_done(std::string_view) override {}
  void on_tables_total(std::size_t) override {}
  void on_validators_total(std::size_t) override {}
  void on_validator_tick() override {}
  void on_progress(std::string_view, float) override {}
};

// Runs `f` inside an arena of `threads` worker slots, lifting the process's
// worker limit when more threads than CPUs are asked for.
template <class F>
void with_pool(int threads, F&& f) {
  const std::size_t limit = std::max<std::size_t>(
      static_cast<std::size_t>(threads),
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
  tbb::global_control control(tbb::global_control::max_allowed_parallelism, limit);
  tbb::task_arena arena(threads);
  arena.execute(std::forward<F>(f));
}

// Redirects file descriptor 2 into a temporary file until text() is called.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() { restore(); }

  // Stops capturing and returns what was written.
  std::string text() {
    restore();
    std::string out;
    if (file_ == nullptr) return out;
    std::rewind(file_);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    std::fclose(file_);
    file_ = nullptr;
    return out;
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
  }
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

// Sets (or, with none, unsets) an environment variable for the scope.
class EnvScope {
 public:
  EnvScope(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace orvel::testing
