// For tests and benchmarks only: pretending that the process runs with
// another libzip, to take the road a module linked with that library takes.
#pragma once

#include <string_view>

namespace orvel {

// While it lives, own_zip_reader_usable() answers as if the running libzip
// reported `version` (a build made against another libzip still never uses
// our own reader), and running_zip_library_version() gives `version`, whose
// text must outlive the scope. Scopes nest on one thread; the previous
// answer comes back when a scope ends. Archives opened inside a scope keep
// the road they took.
class ScopedZipLibraryVersionForTesting {
 public:
  explicit ScopedZipLibraryVersionForTesting(std::string_view version) noexcept;
  ~ScopedZipLibraryVersionForTesting();
  ScopedZipLibraryVersionForTesting(const ScopedZipLibraryVersionForTesting&) = delete;
  ScopedZipLibraryVersionForTesting& operator=(const ScopedZipLibraryVersionForTesting&) = delete;

  std::string_view version() const noexcept { return version_; }

 private:
  std::string_view version_;
  const ScopedZipLibraryVersionForTesting* previous_;
};

}  // namespace orvel
