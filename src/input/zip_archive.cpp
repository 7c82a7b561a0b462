// The zip archive of a run (`ZipArchiveReader`): the file opened once, its
// directory read once by the archive library, its entries read from the
// archive's bytes by the reader of zip_entry.hpp, or by the library itself,
// one read at a time, when that reader does not reproduce the running
// library (zip_library_version.hpp) or the walk of zip_layout.hpp cannot tell
// where the entries lie.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>

#include "input/input.hpp"
#include "input/zip_entry.hpp"
#include "input/zip_layout.hpp"
#include "input/zip_lenient.hpp"
#include "input/zip_library_version.hpp"
#include "util/utf8.hpp"

namespace orvel {

namespace {

bool has_separator(std::string_view s) noexcept {
  return std::any_of(s.begin(), s.end(), [](char c) { return c == '/' || c == '\\'; });
}

ZipError unsupported_method_error() {
  ZipError e;
  e.kind = ZipErrorKind::UnsupportedArchive;
  e.reason = "compression method not supported";
  return e;
}

ZipLibraryError library_error(const zip_error_t* ze) {
  return ZipLibraryError{zip_error_code_zip(ze), zip_error_code_system(ze)};
}

// Refusals of the whole archive that may come from single entries the feed
// never reads; such an archive is opened again without those entries. A
// seek error is among them: libzip gives it for an entry whose zip64 offset
// lies beyond what a file offset can hold.
bool may_come_from_one_entry(int code) noexcept {
  return code == ZIP_ER_INCONS || code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_COMPNOTSUPP ||
         code == ZIP_ER_NOENT || code == ZIP_ER_SEEK;
}

// Refusals of the whole archive that, under libzip 1.7.3, may come from an
// end record that describes no directory it reads. That version tries every
// end record of the archive's last bytes in turn and, when none gives a
// directory it takes, reports the fault of the last one tried: a lookalike
// after the archive's own end record (in its comment, even as text such as
// "PK\5\6 -- see the readme", or in bytes after it) hides the refusal of a
// single entry of the archive's own directory behind its own fault (not a
// zip archive, multi-disk archive, an end of file, a failed allocation). Such
// an archive is opened again without its refused entries only where the
// library would read the same archive with those entries' text made sound
// (RefusedRecords::TextOnly); 1.11.4 reports the fault of the end record
// whose directory it reads, so that these refusals stand there.
bool may_come_from_an_end_record(int code) noexcept {
  return zip_directory_rule(running_zip_library_version()) == ZipDirectoryRule::Libzip1_7_3 &&
         (code == ZIP_ER_NOZIP || code == ZIP_ER_MULTIDISK || code == ZIP_ER_EOF ||
          code == ZIP_ER_MEMORY);
}

// The offsets of the local headers of the library's entries: those of the
// one central directory the walk finds that agrees with the library's table
// in every entry. None when no directory, or more than one with different
// offsets, agrees.
std::optional<std::vector<std::uint64_t>> header_offsets(
    const ArchiveBytes& bytes, const std::vector<ZipEntryLayout>& library) {
  const auto agrees = [&](const std::vector<ZipEntryLayout>& found) {
    if (found.size() != library.size()) return false;
    for (std::size_t i = 0; i < found.size(); ++i) {
      const ZipEntryLayout& a = found[i];
      const ZipEntryLayout& b = library[i];
      if (a.size != b.size || a.compressed_size != b.compressed_size || a.crc != b.crc ||
          a.method != b.method || a.encryption != b.encryption) {
        return false;
      }
    }
    return true;
  };
  if (library.empty()) return std::vector<std::uint64_t>{};  // nothing to read
  std::optional<std::vector<std::uint64_t>> offsets;
  bool ambiguous = false;
  for_each_readable_central_directory(bytes, [&](const std::vector<ZipEntryLayout>& found) {
    if (!agrees(found)) return true;
    if (!offsets) {
      offsets.emplace();
      offsets->reserve(found.size());
      for (const ZipEntryLayout& e : found) offsets->push_back(e.header_offset);
      return true;
    }
    ambiguous = !std::equal(
        found.begin(), found.end(), offsets->begin(),
        [](const ZipEntryLayout& e, std::uint64_t offset) { return e.header_offset == offset; });
    return !ambiguous;
  });
  if (ambiguous) return std::nullopt;
  return offsets;
}

}  // namespace

// The library's handle of the archive, kept only when entries are read
// through it. The library's handle is not made for several threads, so every
// call into it holds the lock.
struct ZipArchiveReader::Library {
  explicit Library(zip_t* archive) noexcept : za(archive) {}
  ~Library() { zip_discard(za); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  zip_t* za;
  std::mutex lock;
};

namespace {

// An entry opened by the library.
class LibraryEntryReader final : public ByteReader {
 public:
  LibraryEntryReader(std::shared_ptr<ZipArchiveReader::Library> library, zip_file_t* file) noexcept
      : library_(std::move(library)), file_(file) {}
  ~LibraryEntryReader() override {
    std::lock_guard<std::mutex> guard(library_->lock);
    zip_fclose(file_);
  }
  LibraryEntryReader(const LibraryEntryReader&) = delete;
  LibraryEntryReader& operator=(const LibraryEntryReader&) = delete;

  IoResult<std::size_t> read(char* buf, std::size_t len) override {
    if (len == 0) return std::size_t{0};
    ZipLibraryError failure;
    {
      std::lock_guard<std::mutex> guard(library_->lock);
      const zip_int64_t n = zip_fread(file_, buf, len);
      if (n >= 0) return static_cast<std::size_t>(n);
      failure = library_error(zip_file_get_error(file_));
    }
    return err(zip_read_error_of(failure));
  }

 private:
  std::shared_ptr<ZipArchiveReader::Library> library_;
  zip_file_t* file_;
};

}  // namespace

ZipArchiveReader::ZipArchiveReader() = default;
ZipArchiveReader::~ZipArchiveReader() = default;

InputResult<std::shared_ptr<const ZipArchiveReader>> ZipArchiveReader::open(
    const std::string& path) {
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(GtfsInputError::Io{path, IoError::os(errno)});
  return from_descriptor(fd, path);
}

InputResult<std::shared_ptr<const ZipArchiveReader>> ZipArchiveReader::from_descriptor(
    int fd, const std::string& path) {
  std::shared_ptr<ZipArchiveReader> archive(new ZipArchiveReader());
  // A descriptor of our own for reading entries and for the lenient reading
  // of the directory: the library takes `fd`. Both share one open file
  // description, so everything below reads the one file opened.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    const int e = errno;
    ::close(fd);
    return err(GtfsInputError::Io{path, IoError::os(e)});
  }
  struct stat st {};
  if (::fstat(own, &st) != 0) {
    const int e = errno;
    ::close(own);
    ::close(fd);
    return err(GtfsInputError::Io{path, IoError::os(e)});
  }
  // The file's bytes the library reads entries from.
  std::uint64_t file_size = static_cast<std::uint64_t>(st.st_size);

  int code = 0;
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &code);
  std::optional<LenientZip> lenient;
  // What the library said of the whole archive: reading an entry it refused
  // fails with the same error.
  ZipLibraryError refused;
  if (za == nullptr) {
    // libzip takes the descriptor only on success. Its open error carries
    // no system error number, so take errno as it stands right after.
    const int saved = errno;
    ::close(fd);
    refused = ZipLibraryError{code, saved};
    try {
      if (may_come_from_one_entry(code)) {
        lenient = open_zip_leniently(own, RefusedRecords::Any);
      } else if (may_come_from_an_end_record(code)) {
        lenient = open_zip_leniently(own, RefusedRecords::TextOnly);
        // A refused entry fails as the library failed it, not as the end
        // record whose fault hid its own.
        if (lenient) refused = ZipLibraryError{lenient->refusal_code, lenient->refusal_system};
      }
    } catch (...) {
      ::close(own);
      throw;
    }
    if (!lenient) {
      ::close(own);
      return err(GtfsInputError::ZipArchive{path, zip_error_of(ZipLibraryError{code, saved})});
    }
    za = lenient->archive;
    file_size = lenient->prefix;
  }
  std::shared_ptr<Library> library;
  try {
    library = std::make_shared<Library>(za);
  } catch (...) {
    zip_discard(za);
    ::close(own);
    throw;
  }
  try {
    archive->bytes_ = std::make_shared<const ArchiveBytes>(own, file_size, nullptr);
  } catch (...) {
    ::close(own);  // not owned by the bytes yet
    throw;
  }

  // Without a refused entry, every entry is the library's entry of the same
  // index.
  const std::size_t n = lenient ? lenient->entries.size()
                                : static_cast<std::size_t>(std::max<zip_int64_t>(
                                      zip_get_num_entries(za, 0), 0));
  archive->entries_.reserve(n);
  archive->layouts_.reserve(n);
  archive->library_index_.reserve(n);
  std::vector<ZipEntryLayout> library_entries;
  for (std::size_t i = 0; i < n; ++i) {
    ZipEntryInfo info;
    info.index = i;
    if (lenient && !lenient->entries[i].library_index) {
      // Listed, but refused by the library: opening it fails.
      info.name = utf8_lossy(lenient->entries[i].name);
      info.size = lenient->entries[i].size;
      info.top_level = !has_separator(info.name);
      archive->entries_.push_back(std::move(info));
      archive->layouts_.emplace_back();
      archive->library_index_.push_back(kRefusedEntry);
      archive->refused_error_ = refused;
      continue;
    }
    const auto index =
        static_cast<zip_uint64_t>(lenient ? *lenient->entries[i].library_index : i);
    // Strict decoding: UTF-8 only when the entry's language-encoding flag
    // says so, code page 437 otherwise (never a guess).
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
    zip_stat_t zs;
    zip_stat_init(&zs);
    if (raw == nullptr || zip_stat_index(za, index, 0, &zs) != 0) {
      return err(GtfsInputError::ZipArchive{path, zip_error_of(library_error(zip_get_error(za)))});
    }
    info.name = utf8_lossy(raw);
    info.size = (zs.valid & ZIP_STAT_SIZE) != 0 ? zs.size : 0;
    info.top_level = !has_separator(info.name);
    archive->entries_.push_back(std::move(info));
    ZipEntryLayout layout;
    layout.size = zs.size;
    layout.compressed_size = zs.comp_size;
    layout.crc = zs.crc;
    layout.method = (zs.valid & ZIP_STAT_COMP_METHOD) != 0 ? zs.comp_method : 0xFFFF;
    layout.encryption = zs.encryption_method;
    archive->layouts_.push_back(layout);
    library_entries.push_back(layout);
    archive->library_index_.push_back(index);
  }

  // Entries are read from the bytes when our reader reproduces the running
  // library and the walk agrees with the library's table; otherwise through
  // the library.
  std::optional<std::vector<std::uint64_t>> offsets;
  if (own_zip_reader_usable() && !lenient) {
    offsets = header_offsets(*archive->bytes_, library_entries);
  } else if (own_zip_reader_usable()) {
    // The walk reads the directory where the library read it: in the bytes
    // that follow the file (zip_lenient.hpp).
    const int directory_fd = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
    if (directory_fd >= 0) {
      const ArchiveBytes with_directory(directory_fd, lenient->prefix, lenient->tail);
      offsets = header_offsets(with_directory, library_entries);
    }
  }
  if (offsets) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (archive->library_index_[i] != kRefusedEntry) {
        archive->layouts_[i].header_offset = (*offsets)[k++];
      }
    }
  } else {
    archive->library_ = std::move(library);
    archive->bytes_.reset();  // only our reader reads them
  }
  return std::shared_ptr<const ZipArchiveReader>(std::move(archive));
}

Result<std::unique_ptr<ByteReader>, ZipError> ZipArchiveReader::open_entry(
    std::uint64_t index) const {
  if (index >= entries_.size()) {
    ZipError e;
    e.kind = ZipErrorKind::FileNotFound;
    return err(std::move(e));
  }
  if (library_index_[index] == kRefusedEntry) {
    // The library refused this entry's directory record when it read the
    // archive; reading it fails as the whole archive would have.
    return err(zip_error_of(refused_error_));
  }
  // Only stored and deflated entries are read, whatever else the installed
  // libzip could decompress.
  const ZipEntryLayout& layout = layouts_[index];
  if (layout.method != ZIP_CM_STORE && layout.method != ZIP_CM_DEFLATE) {
    return err(unsupported_method_error());
  }
  if (!library_) return open_zip_content(bytes_, layout);

  zip_file_t* file = nullptr;
  {
    std::lock_guard<std::mutex> guard(library_->lock);
    file = zip_fopen_index(library_->za, library_index_[index], 0);
    if (file == nullptr) return err(zip_error_of(library_error(zip_get_error(library_->za))));
  }
  try {
    return std::unique_ptr<ByteReader>(new LibraryEntryReader(library_, file));
  } catch (...) {
    std::lock_guard<std::mutex> guard(library_->lock);
    zip_fclose(file);  // not owned by a reader yet
    throw;
  }
}

}  // namespace orvel
