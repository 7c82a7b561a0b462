// For tests and benchmarks only: pretending that the process runs with
// another libzip, to take the road a module linked with that library takes.
#pragma once

#include <string_view>

namespace orvel {

// While it lives, own_zip_reader_usable() answers as if the running libzip
// reported `version` (a build made against another libzip still never uses
// our own reader). Scopes nest on one thread; the previous answer comes back
// when a scope ends. Archives opened inside a scope keep the road they took.
class ScopedZipLibraryVersionForTesting {
 public:
  explicit ScopedZipLibraryVersionForTesting(std::string_view version) noexcept;
  ~ScopedZipLibraryVersionForTesting();
  ScopedZipLibraryVersionForTesting(const ScopedZipLibraryVersionForTesting&) = delete;
  ScopedZipLibraryVersionForTesting& operator=(const ScopedZipLibraryVersionForTesting&) = delete;

 private:
  int previous_;
};

}  // namespace orvel
