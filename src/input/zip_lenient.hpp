// Opening a zip archive whose central directory the archive library refuses
// as a whole because of some entries (a name flagged as UTF-8 that is not
// UTF-8, an encryption header it cannot parse, ...), although the feed may
// never read those entries.
//
// The central directory the library would read had it taken every entry is
// read here, each entry is offered to the library on its own, and the
// library then opens the archive as it would have without the entries it
// refuses: the whole file, followed by a central directory of the accepted
// entries only and end records that leave the library no other directory to
// read. Every accepted entry is read by the library exactly as from the file
// itself, with all its checks, wherever its bytes lie in the file; a refused
// entry is still listed (so the inventory and the lookups see it) but cannot
// be opened.
//
// Everything is read from the one file the run opened, through its
// descriptor (positioned reads only), never by opening its path again: a
// file put in the path's place meanwhile changes nothing of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/zip_layout.hpp"

struct zip;

namespace orvel {

// One entry of the central directory, in archive order.
struct LenientZipEntry {
  // The entry's index in the opened archive; none when the library refused
  // the entry.
  std::optional<std::uint64_t> library_index;
  // For a refused entry: its name as the library would decode it (UTF-8),
  // and its declared uncompressed size.
  std::string name;
  std::uint64_t size = 0;
};

struct LenientZip {
  zip* archive = nullptr;  // owned by the caller (zip_discard)
  std::vector<LenientZipEntry> entries;
  // The bytes the library read the archive's directory from: the file's
  // first `prefix` bytes (the whole file, 0 when every entry is refused),
  // then `tail`, the accepted entries' directory and its end records. Since
  // then the library reads the file's first `prefix` bytes alone, where every
  // entry lies.
  std::uint64_t prefix = 0;
  std::shared_ptr<const std::string> tail;
  // What the library said of the first record it refused, offered alone: its
  // error code and system error number.
  int refusal_code = 0;
  int refusal_system = 0;
};

// Opens the archive of the file open at `fd` without the entries the library
// refuses, from the directory it would read had it taken them
// (directory_as_if_taken, with the records `refused_records` allows). The
// descriptor stays the caller's; the opened archive reads the file through a
// duplicate of it (the same open file). None when the file cannot be read as
// a zip archive this way, or when no entry is refused (the library's own
// verdict on the archive then stands). The directory is read a chunk at a
// time: what is held follows the records really there, whatever size the
// end record declares.
std::optional<LenientZip> open_zip_leniently(int fd, RefusedRecords refused_records);

}  // namespace orvel
