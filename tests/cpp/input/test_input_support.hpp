// Test-only helpers for the input tests: a tiny zip writer that can build
// hostile archives (lying sizes, any method number, the encoding flag,
// encrypted or damaged entries) and a temporary directory.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Test zip entries are written with designated initializers that name only
// the fields that matter for a case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvel::testing {

struct TestZipEntry {
  std::string name;
  std::string data;
  std::uint16_t method = 8;  // 0 stored, 8 deflated; any other number stores the bytes as given
  bool utf8_flag = false;    // general-purpose bit 11
  bool encrypted = false;    // general-purpose bit 0
  std::optional<std::uint32_t> declared_size;  // uncompressed size written in both headers
  std::string central_extra;                   // extra field of the central directory entry
  bool damaged_local_header = false;           // central directory points past the end
};

inline void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline std::string raw_deflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

inline std::uint32_t crc_of(const std::string& s) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// The bytes of a zip archive holding `entries` in this order.
inline std::string build_zip(const std::vector<TestZipEntry>& entries) {
  std::string out;
  std::string central;
  for (const TestZipEntry& e : entries) {
    const std::string stored = e.method == 8 ? raw_deflate(e.data) : e.data;
    const std::uint32_t crc = crc_of(e.data);
    const std::uint32_t usize = e.declared_size ? *e.declared_size : static_cast<std::uint32_t>(e.data.size());
    std::uint16_t flags = 0;
    if (e.utf8_flag) flags |= 1u << 11;
    if (e.encrypted) flags |= 1u;
    const auto offset = static_cast<std::uint32_t>(out.size());

    put32(out, 0x04034b50u);
    put16(out, 20);
    put16(out, flags);
    put16(out, e.method);
    put16(out, 0);       // time
    put16(out, 0x21);    // date: 1980-01-01
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(stored.size()));
    put32(out, usize);
    put16(out, static_cast<std::uint16_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += stored;

    put32(central, 0x02014b50u);
    put16(central, 0x0314);  // made by: Unix, 2.0
    put16(central, 20);
    put16(central, flags);
    put16(central, e.method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(stored.size()));
    put32(central, usize);
    put16(central, static_cast<std::uint16_t>(e.name.size()));
    put16(central, static_cast<std::uint16_t>(e.central_extra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, e.damaged_local_header ? 0x00FFFFFFu : offset);
    central += e.name;
    central += e.central_extra;
  }
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50u);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

// An Info-ZIP Unicode Path extra field naming `utf8_name` for an entry whose
// header name is `header_name`.
inline std::string unicode_path_extra(const std::string& header_name, const std::string& utf8_name) {
  std::string body;
  body.push_back(1);  // version
  put32(body, crc_of(header_name));
  body += utf8_name;
  std::string out;
  put16(out, 0x7075);
  put16(out, static_cast<std::uint16_t>(body.size()));
  return out + body;
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

// A fresh directory under the system's temporary directory, removed again
// at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvel_input_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvel::testing
