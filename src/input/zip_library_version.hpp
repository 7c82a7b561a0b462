// Which reader reads the content of zip entries. Our own reader (the walk of
// zip_layout.hpp, the content reader of zip_entry.hpp) reproduces the entry
// reading of one libzip version, error for error. It reads entries only when
// the module was built against that version and the libzip it runs with is
// that version too; with any other libzip every entry is read through the
// library's own handle (zip_archive.cpp), which gives that library's bytes
// and errors, whatever they are.
#pragma once

#include <string_view>

namespace orvel {

// The libzip version our reader reproduces, e.g. "1.7.3".
std::string_view zip_reader_library_version() noexcept;

// The version the running libzip reports, or the one a test pretends
// (zip_library_version_testing.hpp).
std::string_view running_zip_library_version() noexcept;

// Whether our own reader may read zip entries: the build was made against
// the version above, and the libzip the process runs with reports it. The
// running library is asked once per process (thread-safe); the Python module
// asks when it loads. Tests may pretend another running version
// (zip_library_version_testing.hpp).
bool own_zip_reader_usable() noexcept;

}  // namespace orvel
