// Where the entries of a zip archive lie: the bytes of the archive as the
// archive library (libzip) sees them, and its central directory walked by
// the library's own rules, so that an entry's content can be read without
// asking the library to open the archive again.
//
// The library reads a central directory only while it opens an archive, and
// that reading converts every entry's DOS time with the C library's mktime,
// which reads the environment. The archive is therefore opened once per run;
// the offsets of the local headers, which the library keeps to itself, come
// from the walk here, and are trusted only where the walk agrees with the
// library's own table of the archive (zip_archive.cpp).
//
// The rules are those of libzip 1.7.3, the version our reader was written
// against: which end records count, which directories it reads without
// fault, which names and comments it takes as UTF-8. Other versions choose
// and refuse otherwise, so the walk is used only when the running library
// is that version (zip_library_version.hpp). Which directory a library
// would read without the records it refuses (`directory_as_if_taken`, for
// zip_lenient.hpp) is also known of libzip 1.11.4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.hpp"

namespace orvel {

inline std::uint16_t le16(const unsigned char* p) noexcept {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const unsigned char* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t le64(const unsigned char* p) noexcept {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// The bytes the library reads for an archive: the first `prefix` bytes of a
// file, then `tail`. Entries are read from a file alone, with no tail; the
// tail holds the rebuilt central directory that the library read after the
// whole file for an archive opened without the entries it refuses
// (zip_lenient.hpp). Reads of any thread may run side by side.
class ArchiveBytes {
 public:
  // Owns `fd` from here on. No tail may be given as none.
  ArchiveBytes(int fd, std::uint64_t prefix, std::shared_ptr<const std::string> tail) noexcept;
  ~ArchiveBytes();
  ArchiveBytes(const ArchiveBytes&) = delete;
  ArchiveBytes& operator=(const ArchiveBytes&) = delete;

  std::uint64_t size() const noexcept { return prefix_ + (tail_ ? tail_->size() : 0); }

  // Up to `n` bytes from `offset`, fewer only at the end; the error number
  // of a read of the file that failed.
  Result<std::size_t, int> read_at(std::uint64_t offset, void* out, std::size_t n) const;

 private:
  int fd_;
  std::uint64_t prefix_;
  std::shared_ptr<const std::string> tail_;
};

// One entry of a central directory, its values as the library takes them
// (zip64 values where the entry has them, the method of a WinZip AES entry
// from its extra field).
struct ZipEntryLayout {
  std::uint64_t header_offset = 0;  // of the local header
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;  // declared uncompressed size
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  std::uint16_t encryption = 0;  // the library's encryption method number, 0 for none
};

// Calls `visit` with the entries of every central directory that an end
// record in the archive's last 65,578 bytes describes and that the library
// would read without fault, in the order the library tries them (the library
// takes the first, or among several the one whose local headers agree best
// with it); a directory that several end records describe, once. One
// directory at a time: the walk holds the one it reads, whatever the number
// of end records. The walk ends when `visit` returns false.
void for_each_readable_central_directory(
    const ArchiveBytes& bytes,
    const std::function<bool(const std::vector<ZipEntryLayout>&)>& visit);

// Where a central directory lies, as its end record (or the zip64 end
// record it points to) tells.
struct CentralDirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;  // as recorded (Info-ZIP records it modulo 65,536)
  bool zip64 = false;

  friend bool operator==(const CentralDirectoryPlace&, const CentralDirectoryPlace&) = default;
};

// How a libzip version chooses the central directory it reads among the end
// records of an archive's last 65,578 bytes. Versions choose differently,
// and only the versions below are known here.
enum class ZipDirectoryRule : std::uint8_t {
  // Every end record from the first on whose directory reads without fault;
  // among several, the one whose entries' local headers agree and span the
  // most of the archive (the first of equals). Two end records of one
  // directory are two: the library weighs that directory then, where it
  // takes a lone one unweighed.
  Libzip1_7_3,
  // The last end record whose directory is there (a central directory
  // record at its offset, or the zip64 end record its locator points to):
  // the library reads that one or refuses the archive.
  Libzip1_11_4,
  // Any other version: only an archive with a single end record that
  // describes a directory tells which one the library reads.
  Unknown,
};

ZipDirectoryRule zip_directory_rule(std::string_view libzip_version) noexcept;

// Which records the library refuses on its own a directory may hold for
// `directory_as_if_taken` to name it.
enum class RefusedRecords : std::uint8_t {
  // Any: each counts as if the library had taken it.
  Any,
  // Only records refused for their text (a name or comment flagged as UTF-8
  // that is not): the directory named is the one the library reads in the
  // same archive with that text made sound.
  TextOnly,
};

// The central directory that a library choosing by `rule` would read if it
// took every record that it refuses on its own (a name flagged as UTF-8 that
// is not, an extra field it cannot parse, ...); none where it would refuse
// the archive for its end records or directories all the same, where the
// rule does not tell, or where the directory holds a refused record that
// `refused_records` does not allow. Weighing directories by their local
// headers (1.7.3), a record refused for its text counts as if taken, the
// same text in its local header too; one refused otherwise, whose values are
// not known, makes the choice unknown.
std::optional<CentralDirectoryPlace> directory_as_if_taken(
    const ArchiveBytes& bytes, ZipDirectoryRule rule,
    RefusedRecords refused_records = RefusedRecords::Any);

// Whether the library takes a name or comment flagged as UTF-8 as such: its
// own test, which takes a multi-byte character that ends the text, and a
// control character other than tab, line feed and carriage return, for
// code page 437.
bool zip_library_accepts_utf8(std::string_view text) noexcept;

}  // namespace orvel
