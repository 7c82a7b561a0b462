// Reading one zip entry's content straight from the archive's bytes, with the
// results the archive library's (libzip 1.7.3) own entry reader gives, byte
// for byte and error for error: the same checks of the local header when the
// entry is opened, the same bytes before a damage is met, the same error
// after them, the checksum and size checks at the end. Readers of different
// entries, on different threads, share nothing but the archive's bytes.
//
// Only libzip 1.7.3 is reproduced: with any other running libzip the archive
// reads entries through the library itself (zip_library_version.hpp), and
// `open_zip_content` is not used.
//
// Errors are the library's error codes and are displayed as the rest of the
// input displays the library's errors. `zip_error_of` and
// `zip_read_error_of` serve both roads.
#pragma once

#include <cstdint>
#include <memory>

#include "input/input.hpp"
#include "input/zip_layout.hpp"

namespace orvel {

// The input's forms of a library error: met while opening an archive or an
// entry, and met while reading an entry. An allocation failure is thrown as
// std::bad_alloc instead.
ZipError zip_error_of(ZipLibraryError error);
IoError zip_read_error_of(ZipLibraryError error);

// Opens an entry of `bytes` described by `entry`, compressed with `method`
// (stored or deflated: the caller refuses any other). Fails as the library
// fails opening it: an encrypted entry, a local header past the end of the
// archive, a data range that does not fit 64 bits.
Result<std::unique_ptr<ByteReader>, ZipError> open_zip_content(
    std::shared_ptr<const ArchiveBytes> bytes, const ZipEntryLayout& entry);

}  // namespace orvel
