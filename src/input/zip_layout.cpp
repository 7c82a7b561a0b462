#include "input/zip_layout.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

namespace orvel {

// ---- the bytes -------------------------------------------------------------

ArchiveBytes::ArchiveBytes(int fd, std::uint64_t prefix,
                           std::shared_ptr<const std::string> tail) noexcept
    : fd_(fd), prefix_(prefix), tail_(std::move(tail)) {}

ArchiveBytes::~ArchiveBytes() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t, int> ArchiveBytes::read_at(std::uint64_t offset, void* out,
                                                std::size_t n) const {
  auto* dst = static_cast<unsigned char*>(out);
  const std::uint64_t end = size();
  if (offset >= end) return std::size_t{0};
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - offset));
  std::size_t done = 0;
  while (done < n && offset + done < prefix_) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(n - done, prefix_ - (offset + done)));
    const ssize_t got = ::pread(fd_, dst + done, want, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      if (done > 0) return done;
      return err(errno);
    }
    if (got == 0) return done;  // the file is shorter than it was
    done += static_cast<std::size_t>(got);
  }
  if (done < n) {
    const std::uint64_t at = offset + done - prefix_;
    std::memcpy(dst + done, tail_->data() + at, n - done);
    done = n;
  }
  return done;
}

// ---- the library's text test -----------------------------------------------

bool zip_library_accepts_utf8(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = s[i];
    if ((c > 31 && c < 128) || c == '\r' || c == '\n' || c == '\t') continue;
    std::size_t follow;
    if ((c & 0xE0) == 0xC0) {
      follow = 1;
    } else if ((c & 0xF0) == 0xE0) {
      follow = 2;
    } else if ((c & 0xF8) == 0xF0) {
      follow = 3;
    } else {
      return false;
    }
    if (i + follow >= n) return false;
    for (std::size_t j = 1; j <= follow; ++j) {
      if ((s[i + j] & 0xC0) != 0x80) return false;
    }
    i += follow;
  }
  return true;
}

// ---- the walk --------------------------------------------------------------

namespace {

constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kEnd64Locator = 20;
constexpr std::size_t kEnd64Record = 56;
// A comment of the largest size, the end record and the zip64 locator.
constexpr std::size_t kTailScan = 65535 + kEndRecord + kEnd64Locator;
constexpr std::size_t kCentralFixed = 46;
constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(INT64_MAX);
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kAesExtra = 0x9901;
constexpr std::uint16_t kAesMethod = 99;

bool magic_at(const unsigned char* p, const char* magic) noexcept {
  return std::memcmp(p, magic, 4) == 0;
}

// A cursor over bytes that, like the library's buffers, reads zeros and
// remembers the fault once it runs past the end.
class Cursor {
 public:
  Cursor(const unsigned char* data, std::size_t size) noexcept : data_(data), size_(size) {}
  const unsigned char* take(std::size_t n) noexcept {
    if (!ok_ || n > size_ - at_) {
      ok_ = false;
      return nullptr;
    }
    const unsigned char* p = data_ + at_;
    at_ += n;
    return p;
  }
  std::uint8_t u8() noexcept { return take_as<1>(); }
  std::uint16_t u16() noexcept { return static_cast<std::uint16_t>(take_as<2>()); }
  std::uint32_t u32() noexcept { return static_cast<std::uint32_t>(take_as<4>()); }
  std::uint64_t u64() noexcept { return take_as<8>(); }
  void seek(std::size_t at) noexcept {
    ok_ = at <= size_;
    if (ok_) at_ = at;
  }
  std::size_t left() const noexcept { return ok_ ? size_ - at_ : 0; }
  bool at_end() const noexcept { return ok_ && at_ == size_; }

 private:
  template <std::size_t N>
  std::uint64_t take_as() noexcept {
    const unsigned char* p = take(N);
    if (p == nullptr) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = N; i-- > 0;) v = (v << 8) | p[i];
    return v;
  }
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

struct ExtraField {
  std::uint16_t id;
  const unsigned char* data;
  std::uint16_t size;
};

// The extra fields of a block, or none when the library refuses the block.
// Up to three zero bytes may trail the last field.
std::optional<std::vector<ExtraField>> parse_extra(const unsigned char* data, std::size_t size) {
  std::vector<ExtraField> out;
  Cursor c(data, size);
  while (c.left() >= 4) {
    const std::uint16_t id = c.u16();
    const std::uint16_t len = c.u16();
    const unsigned char* body = c.take(len);
    if (body == nullptr) return std::nullopt;
    out.push_back(ExtraField{id, body, len});
  }
  const std::size_t rest = c.left();
  if (rest > 0) {
    const unsigned char* tail = c.take(rest);
    if (rest >= 4 || std::any_of(tail, tail + rest, [](unsigned char b) { return b != 0; })) {
      return std::nullopt;
    }
  }
  return out;
}

const ExtraField* find_extra(const std::vector<ExtraField>& fields, std::uint16_t id) noexcept {
  for (const ExtraField& f : fields) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

// Takes the zip64 values of an entry whose 32-bit fields say so. False when
// the library refuses the entry.
bool apply_zip64(const std::vector<ExtraField>& fields, ZipEntryLayout& e, std::uint32_t& disk) {
  const ExtraField* f = find_extra(fields, kZip64Extra);
  if (f == nullptr) return false;
  Cursor c(f->data, f->size);
  if (e.size == 0xFFFFFFFFu) e.size = c.u64();
  if (e.compressed_size == 0xFFFFFFFFu) e.compressed_size = c.u64();
  if (e.header_offset == 0xFFFFFFFFu) e.header_offset = c.u64();
  if (disk == 0xFFFF) disk = c.u32();
  if (c.at_end()) return true;
  // More than was needed: accepted only when the full record repeats the
  // values taken.
  switch (f->size) {
    case 28:
      c.seek(24);
      if (disk != c.u32()) return false;
      [[fallthrough]];
    case 24:
      c.seek(0);
      return e.size == c.u64() && e.compressed_size == c.u64() && e.header_offset == c.u64();
    default:
      return false;
  }
}

// The method and encryption of a WinZip AES entry. False when the library
// refuses the entry.
bool apply_aes(const std::vector<ExtraField>& fields, ZipEntryLayout& e) {
  const ExtraField* f = find_extra(fields, kAesExtra);
  if (f == nullptr || f->size < 7) return false;
  Cursor c(f->data, f->size);
  const std::uint16_t version = c.u16();
  if (version != 1 && version != 2) return false;
  const unsigned char* vendor = c.take(2);
  if (vendor[0] != 'A' || vendor[1] != 'E') return false;
  const std::uint8_t mode = c.u8();
  if (mode < 1 || mode > 3) return false;
  if (f->size != 7) return false;
  e.encryption = static_cast<std::uint16_t>(0x0100 + mode);
  e.method = c.u16();
  return true;
}

// Where the central directory's records come from: a block held in memory,
// or the archive read on from an offset.
class RecordSource {
 public:
  RecordSource(const unsigned char* block, std::size_t size) : block_(block), size_(size) {}
  RecordSource(const ArchiveBytes& bytes, std::uint64_t offset) : bytes_(&bytes), at_(offset) {}

  // The next `n` bytes, or none when they are not there.
  const unsigned char* take(std::size_t n) {
    if (bytes_ == nullptr) {
      if (n > size_ - used_) return nullptr;
      const unsigned char* p = block_ + used_;
      used_ += n;
      return p;
    }
    scratch_.resize(n);
    Result<std::size_t, int> got = bytes_->read_at(at_, scratch_.data(), n);
    if (!got || *got < n) return nullptr;
    at_ += n;
    return scratch_.data();
  }

 private:
  const unsigned char* block_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  const ArchiveBytes* bytes_ = nullptr;
  std::uint64_t at_ = 0;
  std::vector<unsigned char> scratch_;
};

// One central directory record; its size, or none when the library refuses
// it.
std::optional<std::size_t> read_record(RecordSource& source, ZipEntryLayout& e) {
  const unsigned char* fixed = source.take(kCentralFixed);
  if (fixed == nullptr || !magic_at(fixed, "PK\1\2")) return std::nullopt;
  const std::uint16_t flags = le16(fixed + 8);
  e.method = le16(fixed + 10);
  e.crc = le32(fixed + 16);
  e.compressed_size = le32(fixed + 20);
  e.size = le32(fixed + 24);
  const std::uint16_t name_len = le16(fixed + 28);
  const std::uint16_t extra_len = le16(fixed + 30);
  const std::uint16_t comment_len = le16(fixed + 32);
  std::uint32_t disk = le16(fixed + 34);
  e.header_offset = le32(fixed + 42);
  e.encryption = (flags & 0x0001) == 0 ? 0 : (flags & 0x0040) != 0 ? 0xFFFF : 1;

  const std::size_t variable = std::size_t{name_len} + extra_len + comment_len;
  const unsigned char* rest = source.take(variable);
  if (rest == nullptr) return std::nullopt;
  const bool utf8 = (flags & kUtf8Flag) != 0;
  if (name_len > 0 && utf8) {
    // NUL bytes of a name are read as blanks.
    std::string name(reinterpret_cast<const char*>(rest), name_len);
    std::replace(name.begin(), name.end(), '\0', ' ');
    if (!zip_library_accepts_utf8(name)) return std::nullopt;
  }
  std::vector<ExtraField> fields;
  if (extra_len > 0) {
    std::optional<std::vector<ExtraField>> parsed = parse_extra(rest + name_len, extra_len);
    if (!parsed) return std::nullopt;
    fields = std::move(*parsed);
  }
  if (comment_len > 0 && utf8 &&
      !zip_library_accepts_utf8(std::string_view(
          reinterpret_cast<const char*>(rest + name_len + extra_len), comment_len))) {
    return std::nullopt;
  }
  if ((e.size == 0xFFFFFFFFu || e.compressed_size == 0xFFFFFFFFu ||
       e.header_offset == 0xFFFFFFFFu) &&
      !apply_zip64(fields, e, disk)) {
    return std::nullopt;
  }
  if (e.header_offset > kInt64Max) return std::nullopt;
  if (e.method == kAesMethod && !apply_aes(fields, e)) return std::nullopt;
  return kCentralFixed + variable;
}

struct DirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  bool zip64 = false;

  friend bool operator==(const DirectoryPlace&, const DirectoryPlace&) = default;
};

// The directory that the end record at `at` of the tail describes, by the
// library's checks of the end records.
std::optional<DirectoryPlace> place_of(const ArchiveBytes& bytes,
                                       const std::vector<unsigned char>& tail,
                                       std::uint64_t tail_start, std::size_t at) {
  const unsigned char* end = tail.data() + at;
  DirectoryPlace place;
  if (at >= kEnd64Locator && magic_at(end - kEnd64Locator, "PK\6\7")) {
    const unsigned char* locator = end - kEnd64Locator;
    std::uint32_t disks = le16(locator + 4);
    std::uint32_t end_disk = le16(locator + 6);
    const std::uint64_t record_at = le64(locator + 8);
    if (record_at > kInt64Max) return std::nullopt;
    if (record_at + kEnd64Record > (at - kEnd64Locator) + tail_start) return std::nullopt;
    unsigned char record[kEnd64Record];
    if (record_at >= tail_start && record_at + kEnd64Record <= tail_start + tail.size()) {
      std::memcpy(record, tail.data() + (record_at - tail_start), kEnd64Record);
    } else {
      if (record_at > bytes.size()) return std::nullopt;
      Result<std::size_t, int> got = bytes.read_at(record_at, record, kEnd64Record);
      if (!got || *got < kEnd64Record) return std::nullopt;
    }
    if (!magic_at(record, "PK\6\6")) return std::nullopt;
    if (disks == 0xFFFF) disks = le32(record + 16);
    if (end_disk == 0xFFFF) end_disk = le32(record + 20);
    if (disks != 0 || end_disk != 0) return std::nullopt;
    place.count = le64(record + 24);
    if (place.count != le64(record + 32)) return std::nullopt;
    place.size = le64(record + 40);
    place.offset = le64(record + 48);
    if (place.offset > kInt64Max || place.offset + place.size < place.offset) return std::nullopt;
    // The library measures this bound from the record's own offset plus the
    // tail's start.
    if (place.offset + place.size > tail_start + record_at) return std::nullopt;
    if (place.count > place.size / kCentralFixed) return std::nullopt;
    place.zip64 = true;
  } else {
    if (le32(end + 4) != 0) return std::nullopt;
    place.count = le16(end + 10);
    if (place.count != le16(end + 8)) return std::nullopt;
    place.size = le32(end + 12);
    place.offset = le32(end + 16);
    if (place.offset + place.size > tail_start + at) return std::nullopt;
  }
  if (place.offset + place.size > tail_start + at) return std::nullopt;
  const std::uint16_t comment = le16(end + 20);
  if (comment > 0 && tail.size() - (at + kEndRecord) < comment) return std::nullopt;
  return place;
}

// The records of the directory at `place`, or none when the library refuses
// one of them or their count.
std::optional<std::vector<ZipEntryLayout>> read_directory(const ArchiveBytes& bytes,
                                                          const std::vector<unsigned char>& tail,
                                                          std::uint64_t tail_start,
                                                          const DirectoryPlace& place) {
  std::optional<RecordSource> source;
  if (place.offset >= tail_start) {
    const std::uint64_t from = place.offset - tail_start;
    if (from + place.size > tail.size()) return std::nullopt;
    source.emplace(tail.data() + from, static_cast<std::size_t>(place.size));
  } else {
    source.emplace(bytes, place.offset);
  }
  std::vector<ZipEntryLayout> entries;
  std::uint64_t expected = place.count;
  std::uint64_t left = place.size;
  while (left > 0) {
    if (entries.size() == expected) {
      // Info-ZIP writes the count modulo 65,536 rather than a zip64 record.
      if (place.zip64 || left < kCentralFixed) break;
      expected += 0x10000;
    }
    ZipEntryLayout e;
    const std::optional<std::size_t> used = read_record(*source, e);
    // A record that runs past the directory's size makes the library read
    // on and fail.
    if (!used || *used > left) return std::nullopt;
    entries.push_back(e);
    left -= *used;
  }
  if (entries.size() != expected || left > 0) return std::nullopt;
  return entries;
}

}  // namespace

std::vector<std::vector<ZipEntryLayout>> readable_central_directories(const ArchiveBytes& bytes) {
  std::vector<std::vector<ZipEntryLayout>> out;
  const std::uint64_t size = bytes.size();
  if (size < kEndRecord) return out;
  const std::size_t scanned = static_cast<std::size_t>(std::min<std::uint64_t>(size, kTailScan));
  const std::uint64_t tail_start = size - scanned;
  std::vector<unsigned char> tail(scanned);
  Result<std::size_t, int> got = bytes.read_at(tail_start, tail.data(), scanned);
  if (!got || *got < scanned) return out;

  std::vector<DirectoryPlace> tried;
  // Room for the zip64 locator before the first end record looked at.
  const std::size_t first = scanned >= kTailScan ? kEnd64Locator : 0;
  for (std::size_t at = first; at + kEndRecord <= scanned; ++at) {
    if (!magic_at(tail.data() + at, "PK\5\6")) continue;
    const std::optional<DirectoryPlace> place = place_of(bytes, tail, tail_start, at);
    if (!place) continue;
    // End records that describe the same directory read the same way.
    if (std::find(tried.begin(), tried.end(), *place) != tried.end()) continue;
    tried.push_back(*place);
    if (std::optional<std::vector<ZipEntryLayout>> entries =
            read_directory(bytes, tail, tail_start, *place)) {
      out.push_back(std::move(*entries));
    }
  }
  return out;
}

}  // namespace orvel
