/*
 * Answers which libzip version the built reader reproduces (a build-time constant) and which one
 * the process runs with, and from the two decides whether the own reader may be used. Each answer
 * about the running library is computed once into a function-local static. A live test scope
 * overrides both through an atomic pointer to the innermost scope, and each scope keeps the one it
 * replaced so its destructor can restore it.
 */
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

// The innermost scope of a test pretending another running libzip, if any.
std::atomic<const ScopedZipLibraryVersionForTesting*> pretended_for_testing{nullptr};

}  // namespace

std::string_view zip_reader_library_version() noexcept { return ORVEL_ZIP_READER_LIBZIP_VERSION; }

std::string_view running_zip_library_version() noexcept {
  if (const ScopedZipLibraryVersionForTesting* pretended =
          pretended_for_testing.load(std::memory_order_acquire)) {
    return pretended->version();
  }
  // Initialised once per process on the first call that reaches it, thread-safe by the language's
  // rule for local statics; calls made while a test scope is live return before it.
  static const std::string_view running = zip_libzip_version();
  return running;
}

bool own_zip_reader_usable() noexcept {
#if ORVEL_ZIP_OWN_READER
  if (const ScopedZipLibraryVersionForTesting* pretended =
          pretended_for_testing.load(std::memory_order_acquire)) {
    return pretended->version() == zip_reader_library_version();
  }
  static const bool running_reader_version =
      std::string_view(zip_libzip_version()) == zip_reader_library_version();
  return running_reader_version;
#else
  return false;  // built against another libzip: the library reads every entry
#endif
}

ScopedZipLibraryVersionForTesting::ScopedZipLibraryVersionForTesting(
    std::string_view version) noexcept
    : version_(version),
      previous_(pretended_for_testing.exchange(this, std::memory_order_acq_rel)) {}

ScopedZipLibraryVersionForTesting::~ScopedZipLibraryVersionForTesting() {
  pretended_for_testing.store(previous_, std::memory_order_release);
}

}  // namespace orvel
