#include "input/zip_library_version.hpp"

#include <zip.h>

#include <atomic>

#include "input/zip_library_version_testing.hpp"

#ifndef ORVEL_ZIP_OWN_READER
#error "the build defines ORVEL_ZIP_OWN_READER (CMakeLists.txt)"
#endif
#ifndef ORVEL_ZIP_READER_LIBZIP_VERSION
#error "the build defines ORVEL_ZIP_READER_LIBZIP_VERSION (CMakeLists.txt)"
#endif

namespace orvel {

namespace {

// What a test pretends of the running libzip: nothing, another version than
// the reader's, or the reader's own.
enum Pretended : int { kNothing = -1, kOtherVersion = 0, kReaderVersion = 1 };

std::atomic<int> pretended_for_testing{kNothing};

bool is_reader_version(std::string_view version) noexcept {
  return version == zip_reader_library_version();
}

}  // namespace

std::string_view zip_reader_library_version() noexcept { return ORVEL_ZIP_READER_LIBZIP_VERSION; }

bool own_zip_reader_usable() noexcept {
#if ORVEL_ZIP_OWN_READER
  const int pretended = pretended_for_testing.load(std::memory_order_acquire);
  if (pretended != kNothing) return pretended == kReaderVersion;
  static const bool running_reader_version = is_reader_version(zip_libzip_version());
  return running_reader_version;
#else
  return false;  // built against another libzip: the library reads every entry
#endif
}

ScopedZipLibraryVersionForTesting::ScopedZipLibraryVersionForTesting(
    std::string_view version) noexcept
    : previous_(pretended_for_testing.exchange(
          is_reader_version(version) ? kReaderVersion : kOtherVersion, std::memory_order_acq_rel)) {
}

ScopedZipLibraryVersionForTesting::~ScopedZipLibraryVersionForTesting() {
  pretended_for_testing.store(previous_, std::memory_order_release);
}

}  // namespace orvel
