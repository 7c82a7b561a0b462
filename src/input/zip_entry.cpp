#include "input/zip_entry.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <new>
#include <optional>

namespace orvel {

// ---- errors ----------------------------------------------------------------

namespace {

// The library's own text for an error code: for codes of a libzip newer
// than the one the module was built against, which has no text of ours.
std::string library_reason(int code) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_error_set(&ze, code, 0);
  std::string text = zip_error_strerror(&ze);
  zip_error_fini(&ze);
  return text;
}

// Our own reason text for a library error code; the library's wording only
// for a code unknown when the module was built.
std::string zip_reason(int code) {
  switch (code) {
    case ZIP_ER_NOZIP: return "not a zip archive";
    case ZIP_ER_INCONS: return "archive is inconsistent";
    case ZIP_ER_CRC: return "checksum mismatch";
    case ZIP_ER_ZLIB: return "invalid compressed data";
#ifdef ZIP_ER_COMPRESSED_DATA
    case ZIP_ER_COMPRESSED_DATA: return "invalid compressed data";
#endif
    case ZIP_ER_EOF: return "unexpected end of archive";
    case ZIP_ER_MULTIDISK: return "multi-disk archives are not supported";
    case ZIP_ER_COMPNOTSUPP: return "compression method not supported";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return "encrypted file";
    case ZIP_ER_INVAL: return "invalid argument";
    case ZIP_ER_INTERNAL: return "internal error of the zip reader";
    case ZIP_ER_OPNOTSUPP: return "operation not supported";
    case ZIP_ER_OK: return "no error";
    case ZIP_ER_NOENT: return "specified file not found in archive";
    case ZIP_ER_ZIPCLOSED: return "containing archive was closed";
    case ZIP_ER_EXISTS: return "file already exists";
    case ZIP_ER_CHANGED: return "entry has been changed";
    case ZIP_ER_DELETED: return "entry has been deleted";
    case ZIP_ER_RDONLY: return "read-only archive";
    case ZIP_ER_INUSE: return "resource still in use";
    case ZIP_ER_CANCELLED: return "operation cancelled";
#ifdef ZIP_ER_DATA_LENGTH
    case ZIP_ER_DATA_LENGTH: return "unexpected length of data";
#endif
#ifdef ZIP_ER_NOT_ALLOWED
    case ZIP_ER_NOT_ALLOWED: return "operation not allowed";
#endif
#ifdef ZIP_ER_TRUNCATED_ZIP
    case ZIP_ER_TRUNCATED_ZIP: return "possibly truncated or corrupted archive";
#endif
    default: return library_reason(code);
  }
}

ZipErrorKind zip_kind(int code) {
  switch (code) {
    case ZIP_ER_NOENT: return ZipErrorKind::FileNotFound;
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return ZipErrorKind::UnsupportedArchive;
    default: return ZipErrorKind::InvalidArchive;
  }
}

// Whether the library's code carries a system error number (its own table).
bool carries_errno(int code) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_error_set(&ze, code, 0);
  const bool sys = zip_error_system_type(&ze) == ZIP_ET_SYS;
  zip_error_fini(&ze);
  return sys;
}

// An allocation failure inside the library is no input error: it surfaces
// as std::bad_alloc, like any other.
void throw_if_out_of_memory(ZipLibraryError e) {
  if (e.code == ZIP_ER_MEMORY) throw std::bad_alloc();
  if (e.code == ZIP_ER_ZLIB && e.system == Z_MEM_ERROR) throw std::bad_alloc();
}

}  // namespace

ZipError zip_error_of(ZipLibraryError error) {
  throw_if_out_of_memory(error);
  ZipError out;
  if (carries_errno(error.code)) {
    out.kind = ZipErrorKind::Io;
    out.io = IoError::os(error.system);
    return out;
  }
  out.kind = zip_kind(error.code);
  out.reason = zip_reason(error.code);
  return out;
}

IoError zip_read_error_of(ZipLibraryError error) {
  throw_if_out_of_memory(error);
  if (carries_errno(error.code)) return IoError::os(error.system);
  return IoError::invalid_data(zip_reason(error.code));
}

// ---- the content reader ----------------------------------------------------

namespace {

using LibraryResult = Result<std::size_t, ZipLibraryError>;

// The state of one layer of the library's reader, as every layer keeps it: a
// layer that ended returns nothing more, one that failed returns its error
// again.
struct LayerState {
  bool ended = false;
  std::optional<ZipLibraryError> failed;
};

// How the library asks a layer for `len` bytes: again and again until they
// came, the layer ended or it failed. Bytes that came before a failure are
// handed out first; the failure comes with the next call.
template <class Step>
LibraryResult read_layer(LayerState& state, unsigned char* data, std::size_t len, Step&& step) {
  if (state.failed) return err(*state.failed);
  if (state.ended || len == 0) return std::size_t{0};
  std::size_t done = 0;
  while (done < len) {
    LibraryResult n = step(data + done, len - done);
    if (!n) {
      state.failed = n.error();
      if (done == 0) return err(n.error());
      return done;
    }
    if (*n == 0) {
      state.ended = true;
      break;
    }
    done += *n;
  }
  return done;
}

// An entry without compressed bytes: the library hands out nothing and
// checks nothing.
class EmptyContent final : public ByteReader {
 public:
  IoResult<std::size_t> read(char*, std::size_t) override { return std::size_t{0}; }
};

// The bytes of a stored or deflated entry, from the end of its local header
// to the end of its compressed size, through the library's layers: the
// window over the archive, the inflater (deflated entries), the checksum.
class ZipContent final : public ByteReader {
 public:
  ZipContent(std::shared_ptr<const ArchiveBytes> bytes, const ZipEntryLayout& entry,
             std::uint64_t start)
      : bytes_(std::move(bytes)),
        offset_(start),
        end_(start + entry.compressed_size),
        deflated_(entry.method == ZIP_CM_DEFLATE),
        declared_size_(entry.size),
        declared_crc_(entry.crc),
        crc_(static_cast<std::uint32_t>(crc32(0, nullptr, 0))) {}

  ~ZipContent() override {
    if (inflating_) inflateEnd(&z_);
  }
  ZipContent(const ZipContent&) = delete;
  ZipContent& operator=(const ZipContent&) = delete;

  // Starts the inflater of a deflated entry.
  std::optional<ZipLibraryError> start() {
    if (!deflated_) return std::nullopt;
    z_ = z_stream{};
    const int rc = inflateInit2(&z_, -MAX_WBITS);
    if (rc != Z_OK) return ZipLibraryError{ZIP_ER_ZLIB, rc};
    inflating_ = true;
    return std::nullopt;
  }

  IoResult<std::size_t> read(char* buf, std::size_t len) override {
    if (len == 0) return std::size_t{0};
    LibraryResult n = read_layer(top_, reinterpret_cast<unsigned char*>(buf), len,
                                 [&](unsigned char* d, std::size_t l) { return checked(d, l); });
    if (!n) return err(zip_read_error_of(n.error()));
    return *n;
  }

 private:
  // The checksum layer: the bytes as they come; at their end the checksum
  // and, for a stored entry, the size the directory declares.
  LibraryResult checked(unsigned char* data, std::size_t len) {
    LibraryResult n = deflated_ ? read_layer(inflated_state_, data, len,
                                             [&](unsigned char* d, std::size_t l) {
                                               return inflated(d, l);
                                             })
                                : read_layer(window_state_, data, len,
                                             [&](unsigned char* d, std::size_t l) {
                                               return windowed(d, l);
                                             });
    if (!n) return n;
    if (*n == 0) {
      if (crc_ != declared_crc_) return err(ZipLibraryError{ZIP_ER_CRC, 0});
      // The inflater reports the size it produced, which always agrees.
      if (!deflated_ && declared_size_ != produced_) return err(ZipLibraryError{ZIP_ER_INCONS, 0});
      return n;
    }
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, data, *n));
    produced_ += *n;
    return n;
  }

  // The window layer: the compressed bytes, read from the archive at their
  // offset. Any failure to read is an unexpected end.
  LibraryResult windowed(unsigned char* data, std::size_t len) {
    len = static_cast<std::size_t>(std::min<std::uint64_t>(len, end_ - offset_));
    if (len == 0) return std::size_t{0};
    if (offset_ > bytes_->size()) return err(ZipLibraryError{ZIP_ER_INVAL, 0});
    Result<std::size_t, int> got = bytes_->read_at(offset_, data, len);
    if (!got) return err(ZipLibraryError{ZIP_ER_EOF, 0});
    offset_ += *got;
    if (*got == 0 && offset_ < end_) return err(ZipLibraryError{ZIP_ER_EOF, 0});
    return *got;
  }

  // The inflater layer: fills `data` as far as it can, feeding the inflater
  // 8 KiB of compressed bytes at a time. Output of a step that fails is
  // dropped; a stream that ends early is no error here (the checksum tells).
  LibraryResult inflated(unsigned char* data, std::size_t len) {
    if (inflate_error_) return err(*inflate_error_);
    if (stream_ended_) return std::size_t{0};
    std::size_t out = 0;
    bool stop = false;
    while (!stop && out < len) {
      const std::size_t room = len - out;
      z_.next_out = data + out;
      z_.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
      const int rc = inflate(&z_, Z_SYNC_FLUSH);
      const std::size_t made = room - z_.avail_out;
      if (rc == Z_OK) {
        out += made;
      } else if (rc == Z_STREAM_END) {
        out += made;
        stream_ended_ = true;
        if (!input_seen_) inflate_error_ = ZipLibraryError{ZIP_ER_INTERNAL, 0};
        stop = true;
      } else if (rc == Z_BUF_ERROR && z_.avail_in == 0) {
        out += made;
        if (input_ended_) {
          stop = true;
          continue;
        }
        LibraryResult n =
            read_layer(window_state_, input_.data(), input_.size(),
                       [&](unsigned char* d, std::size_t l) { return windowed(d, l); });
        if (!n) {
          inflate_error_ = n.error();
          stop = true;
        } else if (*n == 0) {
          input_ended_ = true;
          input_seen_ = true;
        } else {
          input_seen_ = true;
          z_.next_in = input_.data();
          z_.avail_in = static_cast<uInt>(*n);
        }
      } else {
        inflate_error_ = ZipLibraryError{ZIP_ER_ZLIB, rc};
        stop = true;
      }
    }
    if (out > 0) return out;
    if (inflate_error_) return err(*inflate_error_);
    return std::size_t{0};
  }

  std::shared_ptr<const ArchiveBytes> bytes_;
  std::uint64_t offset_;
  std::uint64_t end_;
  bool deflated_;
  std::uint64_t declared_size_;
  std::uint32_t declared_crc_;

  LayerState top_;
  LayerState inflated_state_;
  LayerState window_state_;

  std::uint32_t crc_;
  std::uint64_t produced_ = 0;

  z_stream z_{};
  bool inflating_ = false;
  std::array<unsigned char, 8192> input_{};
  bool input_seen_ = false;
  bool input_ended_ = false;
  bool stream_ended_ = false;
  std::optional<ZipLibraryError> inflate_error_;
};

constexpr std::size_t kLocalFixed = 30;

}  // namespace

Result<std::unique_ptr<ByteReader>, ZipError> open_zip_content(
    std::shared_ptr<const ArchiveBytes> bytes, const ZipEntryLayout& entry) {
  const auto fail = [](ZipLibraryError e) { return err(zip_error_of(e)); };
  if (entry.encryption != ZIP_EM_NONE) return fail({ZIP_ER_NOPASSWD, 0});
  if (entry.compressed_size == 0) return std::unique_ptr<ByteReader>(new EmptyContent());

  // The local header is read for the lengths of its name and extra field
  // only; nothing else of it is looked at.
  const std::uint64_t header = entry.header_offset;
  const std::uint64_t size = bytes->size();
  if (header > size || size - header < 26) return fail({ZIP_ER_INVAL, 0});
  unsigned char lengths[4];
  Result<std::size_t, int> got = bytes->read_at(header + 26, lengths, sizeof lengths);
  if (!got) return fail({ZIP_ER_READ, got.error()});
  if (*got < sizeof lengths) return fail({ZIP_ER_EOF, 0});
  const std::uint64_t start = header + kLocalFixed + le16(lengths) + le16(lengths + 2);
  if (start > static_cast<std::uint64_t>(INT64_MAX)) return fail({ZIP_ER_SEEK, EFBIG});
  if (start + entry.compressed_size < start) return fail({ZIP_ER_INCONS, 0});

  auto content = std::make_unique<ZipContent>(std::move(bytes), entry, start);
  if (std::optional<ZipLibraryError> e = content->start()) return fail(*e);
  return std::unique_ptr<ByteReader>(std::move(content));
}

}  // namespace orvel
