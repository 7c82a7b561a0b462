/*
 * Stores a validation notice's context, location and own texts as one compact byte stream in a
 * single heap block, and rebuilds that stream on every change. Writers decode the current stream
 * into NoticeEntry records with read_all, edit the vector (through set_inner, store, or a
 * NoticeBuilder's entries), and encode a fresh block that set_stream installs; readers walk the
 * block in place with Reader. Long texts live in reference-counted shared blocks that the stream
 * only points to, so copies, moves, assignments and set_stream keep those counts in step. Arrays
 * and objects are serialised into the entry's text by encode_nested and decoded back to JsonValue
 * on demand.
 */
#include "notice/notice.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "notice/notice_descriptors.hpp"
#include "notice/notice_kind.hpp"
#include "util/no_destructor.hpp"

namespace orvel {

namespace notice_detail {
namespace {

// ---- the stream ----------------------------------------------------------------
//
// Tag byte: the kind in the low four bits, 0x10 when the key is listed, 0x20
// when the key is written as text (not in the key table), 0x40 when the text
// (of a string or an inner kind) is a reference to a shared block: its
// address in eight bytes, then the varint offset and length. Entries of the
// inner kinds (file, field, code, message) have no key.

enum Kind : std::uint8_t {
  // All values fit in the tag's low four bits. Kinds from kFileText up are the inner kinds, which
  // inner_kind() tests by range, so any new inner kind must stay above the value kinds.
  kNoValue = 0,  // a key listed without a value
  kNull = 1,
  kFalse = 2,
  kTrue = 3,
  kUnsigned = 4,  // varint
  kSigned = 5,    // varint of ~n (the value is negative)
  kFloat = 6,     // eight bytes
  kString = 7,    // varint length, bytes
  kArray = 8,     // varint length, then the encoded value (see encode_nested)
  kObject = 9,
  kFileText = 12,  // the location's file: varint length, bytes
  kFieldText = 13,
  kCodeText = 14,
  kMessageText = 15,
};

// The flag bits sit above the four kind bits, so masking the tag with 0x0F recovers the kind.
constexpr std::uint8_t kListed = 0x10;
constexpr std::uint8_t kTextKey = 0x20;
constexpr std::uint8_t kSharedText = 0x40;

constexpr bool inner_kind(std::uint8_t kind) noexcept { return kind >= kFileText; }
// Kinds whose text may be shared: plain texts, not encoded arrays or objects.
constexpr bool plain_text_kind(std::uint8_t kind) noexcept {
  return kind == kString || inner_kind(kind);
}
// True only for entries that carry a context value: not a bare listed key, and not a file, field,
// code or message text.
constexpr bool has_value(std::uint8_t kind) noexcept {
  return kind != kNoValue && !inner_kind(kind);
}

// Every context key of the descriptor table, in ascending byte order; an
// entry's key is its index here. Built when the library is loaded, so that
// no worker thread builds it on first use: a process forked while a thread
// it does not take along was building it would wait for it for ever. Never
// destroyed, as notices built on worker threads may still read it while the
// process exits.
const NoDestructor<std::vector<std::string_view>> g_key_table([] {
  // Sorting and de-duplicating turn the table into a sorted set, which key_index's binary search
  // needs; a field name used by several kinds gets a single index.
  std::vector<std::string_view> all;
  for (const notice_table::Entry& e : notice_table::kEntries) {
    for (const NoticeFieldDescriptor& f : e.field_list()) all.push_back(f.name);
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}());

const std::vector<std::string_view>& key_table() { return *g_key_table; }

constexpr std::uint64_t kNoKey = std::numeric_limits<std::uint64_t>::max();

// Binary search over the key table. A key that is not in the table returns kNoKey, and encode then
// writes the key bytes inline under the kTextKey flag.
std::uint64_t key_index(std::string_view key) {
  const auto& keys = key_table();
  const auto it = std::lower_bound(keys.begin(), keys.end(), key);
  return it != keys.end() && *it == key ? static_cast<std::uint64_t>(it - keys.begin()) : kNoKey;
}

// Little-endian base 128: seven bits per byte, with the top bit marking that more bytes follow.
// For example, 300 becomes 0xAC 0x02.
void put_varint(std::string& out, std::uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

// Walks an encoded stream: base-128 varints, raw byte runs and 8-byte floats.
// The streams are written by this file and always well formed.
struct ByteCursor {
  const unsigned char* p;

  // Reads at most ten bytes, which is enough for any 64-bit value written by put_varint.
  std::uint64_t varint() noexcept {
    std::uint64_t n = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      const std::uint8_t b = *p++;
      n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
    }
    return n;
  }
  std::string_view bytes(std::uint64_t n) noexcept {
    std::string_view v(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    p += n;
    return v;
  }
  template <class T>
  T raw8() noexcept {
    static_assert(sizeof(T) == 8);
    T v;
    // The value is copied with memcpy because its bytes can sit at any alignment in the stream.
    std::memcpy(&v, p, 8);
    p += 8;
    return v;
  }
};

// Reads the stream written by encode(); the stream is always well formed.
class Reader {
 public:
  explicit Reader(std::string_view stream) noexcept
      : c_{reinterpret_cast<const unsigned char*>(stream.data())},
        end_(c_.p + stream.size()) {}

  bool next(NoticeEntry& e) noexcept {
    if (c_.p == end_) return false;
    // Every field is reset, so an entry reused across calls keeps nothing from the previous one.
    const std::uint8_t tag = *c_.p++;
    e.kind = tag & 0x0F;
    e.listed = (tag & kListed) != 0;
    e.key = {};
    e.number = 0;
    e.text = {};
    e.shared = nullptr;
    // Inner kinds carry no key. For the other kinds the key is either inline text or an index into
    // the key table.
    if (!inner_kind(e.kind)) {
      if ((tag & kTextKey) != 0) {
        e.key = bytes(varint());
      } else {
        e.key = key_table()[varint()];
      }
    }
    // A shared text takes the place of the payload: the eight bytes are the block's address, and
    // the offset and size pick the text within it. Nothing else follows, hence the early return.
    if ((tag & kSharedText) != 0) {
      e.shared = c_.raw8<const shared_text_detail::Block*>();
      const std::uint64_t offset = varint();
      const std::uint64_t size = varint();
      e.text = std::string_view(shared_text_detail::block_data(e.shared) + offset,
                                static_cast<std::size_t>(size));
      return true;
    }
    switch (e.kind) {
      case kUnsigned:
      case kSigned: e.number = varint(); break;
      case kFloat:
        // The float's bits are kept unchanged in number; entry_json copies them back into a
        // double.
        e.number = c_.raw8<std::uint64_t>();
        break;
      case kString:
      case kArray:
      case kObject:
      case kFileText:
      case kFieldText:
      case kCodeText:
      case kMessageText: e.text = bytes(varint()); break;
      default: break;
    }
    return true;
  }

 private:
  std::uint64_t varint() noexcept { return c_.varint(); }
  std::string_view bytes(std::uint64_t n) noexcept { return c_.bytes(n); }

  ByteCursor c_;
  const unsigned char* end_;
};

// The entries' keys and texts are views into the stream, the key table or shared blocks, so the
// vector is usable only while the stream it was read from is alive.
std::vector<NoticeEntry> read_all(std::string_view stream) {
  std::vector<NoticeEntry> entries;
  Reader r(stream);
  NoticeEntry e;
  while (r.next(e)) entries.push_back(e);
  return entries;
}

// The stream of `entries` in a new block: four bytes of length, then the
// entries. A text that is shared already is referenced once more; a long
// one is shared through the calling thread's table.
EncodedStream encode(const std::vector<NoticeEntry>& entries) {
  // No entries gives an empty stream with no block, and stream() then reads as empty.
  if (entries.empty()) return {};
  std::string out;
  // References taken for the stream, given back if it is never made.
  std::vector<SharedText> taken;
  for (const NoticeEntry& e : entries) {
    std::uint8_t tag = e.kind;
    if (e.listed) tag |= kListed;
    std::uint64_t index = kNoKey;
    if (!inner_kind(e.kind)) {
      index = key_index(e.key);
      if (index == kNoKey) tag |= kTextKey;
    }
    SharedText shared;
    // A text that is already in a shared block gains one reference for the new stream. An unshared
    // text of at least kSharedTextMinBytes is placed in a shared block, and shorter texts are
    // copied inline.
    if (plain_text_kind(e.kind)) {
      if (e.shared != nullptr) {
        shared_text_detail::add_ref(e.shared);
        shared = SharedText::adopt(e.shared, e.text);
      } else if (e.text.size() >= kSharedTextMinBytes) {
        shared = share_text(e.text);
      }
      if (shared.has_block()) tag |= kSharedText;
    }
    out.push_back(static_cast<char>(tag));
    if (!inner_kind(e.kind)) {
      if (index == kNoKey) {
        put_varint(out, e.key.size());
        out.append(e.key);
      } else {
        put_varint(out, index);
      }
    }
    if (shared.has_block()) {
      const shared_text_detail::Block* block = shared.block();
      // The pointer value itself is written as eight bytes, so the stream has meaning only within
      // this process.
      out.append(reinterpret_cast<const char*>(&block), 8);
      put_varint(out, static_cast<std::uint64_t>(shared.view().data() -
                                                 shared_text_detail::block_data(block)));
      put_varint(out, shared.view().size());
      // Each reference is held in taken until the block exists; if the length check below throws,
      // destroying taken gives these references back.
      taken.push_back(std::move(shared));
      continue;
    }
    switch (e.kind) {
      case kUnsigned:
      case kSigned: put_varint(out, e.number); break;
      case kFloat: out.append(reinterpret_cast<const char*>(&e.number), 8); break;
      case kString:
      case kArray:
      case kObject:
      case kFileText:
      case kFieldText:
      case kCodeText:
      case kMessageText:
        put_varint(out, e.text.size());
        out.append(e.text);
        break;
      default: break;
    }
  }
  // The length prefix is four bytes, so a larger stream cannot be stored.
  if (out.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("notice too large");
  }
  auto block = std::make_unique_for_overwrite<unsigned char[]>(out.size() + 4);
  const auto size = static_cast<std::uint32_t>(out.size());
  // The prefix is in the host's byte order, and stream() and copy_block read it back with memcpy.
  std::memcpy(block.get(), &size, 4);
  std::memcpy(block.get() + 4, out.data(), out.size());
  // The stream holds the references from here on.
  for (SharedText& t : taken) (void)t.release_block();
  // The shares_text flag tells the notice whether its stream must be walked to adjust references
  // on copy and on drop.
  return {std::move(block), !taken.empty()};
}

// Calls f(block) for every shared text the stream references.
template <class F>
void for_each_shared(std::string_view stream, F&& f) noexcept {
  Reader r(stream);
  NoticeEntry e;
  while (r.next(e)) {
    if (e.shared != nullptr) f(e.shared);
  }
}

// ---- nested values (arrays and objects) -------------------------------------------
//
// A value is a kind byte and its payload; an array is a varint count and its
// elements, an object a varint count and (varint key length, key bytes,
// value) per member.

void encode_nested(std::string& out, const JsonValue& v) {
  switch (v.kind()) {
    case JsonKind::Null: out.push_back(static_cast<char>(kNull)); break;
    case JsonKind::Bool: out.push_back(static_cast<char>(*v.if_bool() ? kTrue : kFalse)); break;
    case JsonKind::Unsigned:
      out.push_back(static_cast<char>(kUnsigned));
      put_varint(out, *v.if_unsigned());
      break;
    case JsonKind::Signed:
      out.push_back(static_cast<char>(kSigned));
      // A negative n is stored as ~n, which is small and non-negative: -1 becomes 0 and -300
      // becomes 299, so the varint stays short.
      put_varint(out, ~static_cast<std::uint64_t>(*v.if_signed()));
      break;
    case JsonKind::Float: {
      out.push_back(static_cast<char>(kFloat));
      const double d = *v.if_float();
      out.append(reinterpret_cast<const char*>(&d), 8);
      break;
    }
    case JsonKind::String:
      out.push_back(static_cast<char>(kString));
      put_varint(out, v.if_string()->size());
      out.append(*v.if_string());
      break;
    case JsonKind::Array:
      out.push_back(static_cast<char>(kArray));
      put_varint(out, v.if_array()->size());
      for (const JsonValue& element : *v.if_array()) encode_nested(out, element);
      break;
    case JsonKind::Object:
      out.push_back(static_cast<char>(kObject));
      put_varint(out, v.if_object()->size());
      // Keys are written in the object's own iteration order.
      for (const auto& [key, member] : *v.if_object()) {
        put_varint(out, key.size());
        out.append(key);
        encode_nested(out, member);
      }
      break;
  }
}

class NestedReader {
 public:
  explicit NestedReader(std::string_view text) noexcept
      : c_{reinterpret_cast<const unsigned char*>(text.data())} {}

  JsonValue value() {
    // Each call consumes exactly one value, recursing for array elements and object members, so
    // the cursor ends just past that value.
    const std::uint8_t kind = *c_.p++;
    switch (kind) {
      case kFalse: return JsonValue(false);
      case kTrue: return JsonValue(true);
      case kUnsigned: return JsonValue(varint());
      case kSigned: return JsonValue(static_cast<std::int64_t>(~varint()));
      case kFloat: return JsonValue(c_.raw8<double>());
      case kString: return JsonValue(std::string(bytes(varint())));
      case kArray: {
        const std::uint64_t n = varint();
        JsonArray a;
        a.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t i = 0; i < n; ++i) a.push_back(value());
        return JsonValue(std::move(a));
      }
      case kObject: {
        const std::uint64_t n = varint();
        JsonObject o;
        for (std::uint64_t i = 0; i < n; ++i) {
          std::string key(bytes(varint()));
          JsonValue member = value();
          // Members come back in the order they were encoded, so hinting at the end places each
          // one after the previous one.
          o.emplace_hint(o.end(), std::move(key), std::move(member));
        }
        return JsonValue(std::move(o));
      }
      // kNull and any other byte yield a default JsonValue.
      default: return JsonValue();
    }
  }

 private:
  std::uint64_t varint() noexcept { return c_.varint(); }
  std::string_view bytes(std::uint64_t n) noexcept { return c_.bytes(n); }

  ByteCursor c_;
};

// Unlike a nested value, the kind here comes from the entry's tag, and the payload already sits in
// number or text.
JsonValue entry_json(const NoticeEntry& e) {
  switch (e.kind) {
    case kFalse: return JsonValue(false);
    case kTrue: return JsonValue(true);
    case kUnsigned: return JsonValue(e.number);
    case kSigned: return JsonValue(static_cast<std::int64_t>(~e.number));
    case kFloat: {
      double d = 0;
      std::memcpy(&d, &e.number, 8);
      return JsonValue(d);
    }
    case kString: return JsonValue(std::string(e.text));
    case kArray:
    // Arrays and objects keep their encode_nested form in text, and it is decoded afresh on each
    // call.
    case kObject: return NestedReader(e.text).value();
    default: return JsonValue();
  }
}

// Sets `e` to hold `v`; arrays and objects are encoded into `scratch`, which
// must outlive the entry's use.
void assign_json(NoticeEntry& e, const JsonValue& v, std::string& scratch) {
  // Only kind, number and text are set; key and listed are left for the caller to keep or set.
  e.number = 0;
  e.text = {};
  switch (v.kind()) {
    case JsonKind::Null: e.kind = kNull; break;
    case JsonKind::Bool: e.kind = *v.if_bool() ? kTrue : kFalse; break;
    case JsonKind::Unsigned:
      e.kind = kUnsigned;
      e.number = *v.if_unsigned();
      break;
    case JsonKind::Signed:
      e.kind = kSigned;
      e.number = ~static_cast<std::uint64_t>(*v.if_signed());
      break;
    case JsonKind::Float: {
      e.kind = kFloat;
      const double d = *v.if_float();
      std::memcpy(&e.number, &d, 8);
      break;
    }
    case JsonKind::String:
      e.kind = kString;
      e.text = *v.if_string();
      break;
    case JsonKind::Array:
    case JsonKind::Object:
      e.kind = v.is_array() ? kArray : kObject;
      // encode_nested appends, so scratch should start empty for text to hold only this value.
      encode_nested(scratch, v);
      e.text = scratch;
      break;
  }
}

NoticeEntry inner_entry(std::uint8_t kind, std::string_view text) {
  NoticeEntry e;
  e.kind = kind;
  e.text = text;
  return e;
}

// Replaces the inner entry of `kind` (or removes it when `text` is unset).
void set_inner(std::vector<NoticeEntry>& entries, std::uint8_t kind,
               std::optional<std::string_view> text) {
  // Every entry of that kind is removed and at most one is appended, so inner entries move to the
  // end of the stream.
  std::erase_if(entries, [kind](const NoticeEntry& e) { return e.kind == kind; });
  if (text) entries.push_back(inner_entry(kind, *text));
}

std::vector<NoticeEntry>::iterator find_key(std::vector<NoticeEntry>& entries,
                                            std::string_view key) {
  return std::find_if(entries.begin(), entries.end(), [key](const NoticeEntry& e) {
    return !inner_kind(e.kind) && e.key == key;
  });
}

// Stores the value of `value` for `key`, listing the key when `list` (an
// unlisted key that gets listed moves to the end of the key order).
void store(std::vector<NoticeEntry>& entries, std::string_view key, NoticeEntry value,
           bool list) {
  value.key = key;
  auto it = find_key(entries, key);
  // A key listed twice (by a key order naming it twice) takes its value on
  // the first listing.
  if (it == entries.end()) {
    value.listed = list;
    entries.push_back(value);
    return;
  }
  // An existing listed key keeps its place and stays listed, and an unlisted key keeps its place
  // when list is false. Only an unlisted key that now gets listed moves. For example, with [b, a]
  // and b unlisted, store(b, list = true) gives [a, b] with b listed.
  if (it->listed || !list) {
    value.listed = it->listed;
    *it = value;
    return;
  }
  entries.erase(it);
  value.listed = true;
  entries.push_back(value);
}

}  // namespace
}  // namespace notice_detail

using notice_detail::NoticeEntry;
using notice_detail::Reader;

// ---- ValidationNotice ---------------------------------------------------------------

// Seven words on a 64-bit machine: the severity, the geometry and fix boxes,
// the block, the message reference, the row, and the small fields.
static_assert(sizeof(void*) != 8 || sizeof(ValidationNotice) == 56);

namespace {

// Reads the four-byte length prefix and duplicates both prefix and stream in one new block; the
// size_t addition keeps a near-maximum length from wrapping.
std::unique_ptr<unsigned char[]> copy_block(const std::unique_ptr<unsigned char[]>& block) {
  if (!block) return nullptr;
  std::uint32_t size = 0;
  std::memcpy(&size, block.get(), 4);
  auto copy = std::make_unique_for_overwrite<unsigned char[]>(size + std::size_t{4});
  std::memcpy(copy.get(), block.get(), size + std::size_t{4});
  return copy;
}

// The first inner entry of `kind`.
std::optional<std::string_view> inner_text(std::string_view stream, std::uint8_t kind) noexcept {
  // Returns a view into the stream or a shared block. nullopt tells an absent inner entry apart
  // from one that holds empty text.
  Reader r(stream);
  NoticeEntry e;
  while (r.next(e)) {
    if (e.kind == kind) return e.text;
  }
  return std::nullopt;
}

}  // namespace

// copy_block allocates and may throw before any reference is taken, which leaves the counts
// unchanged on failure.
ValidationNotice::ValidationNotice(const ValidationNotice& other)
    : severity(other.severity),
      geometry(other.geometry),
      fix(other.fix),
      block_(copy_block(other.block_)),
      static_message_(other.static_message_),
      row_(other.row_),
      static_message_size_(other.static_message_size_),
      code_index_(other.code_index_),
      has_row_(other.has_row_),
      shares_text_(other.shares_text_) {
  // The copied stream refers to the same shared texts: one holder more each.
  if (shares_text_) notice_detail::for_each_shared(stream(), shared_text_detail::add_ref);
}

// Taking the block and clearing other's shares_text_ leave other with no stream and nothing to
// drop, so the references pass over without any counting.
ValidationNotice::ValidationNotice(ValidationNotice&& other) noexcept
    : severity(other.severity),
      geometry(std::move(other.geometry)),
      fix(std::move(other.fix)),
      block_(std::move(other.block_)),
      static_message_(other.static_message_),
      row_(other.row_),
      static_message_size_(other.static_message_size_),
      code_index_(other.code_index_),
      has_row_(other.has_row_),
      shares_text_(std::exchange(other.shares_text_, false)) {}

ValidationNotice& ValidationNotice::operator=(const ValidationNotice& other) {
  if (this != &other) {
    // The copy is made first and then moved in, so if copying throws, this notice is left as it
    // was.
    ValidationNotice copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ValidationNotice& ValidationNotice::operator=(ValidationNotice&& other) noexcept {
  if (this != &other) {
    // References are dropped while the old block still exists, because drop_shared_texts walks it.
    if (shares_text_) drop_shared_texts();
    severity = other.severity;
    geometry = std::move(other.geometry);
    fix = std::move(other.fix);
    block_ = std::move(other.block_);
    static_message_ = other.static_message_;
    row_ = other.row_;
    static_message_size_ = other.static_message_size_;
    code_index_ = other.code_index_;
    has_row_ = other.has_row_;
    shares_text_ = std::exchange(other.shares_text_, false);
  }
  return *this;
}

// Walks the current stream to give back one reference per shared text, so it must run before
// block_ is replaced.
void ValidationNotice::drop_shared_texts() noexcept {
  notice_detail::for_each_shared(stream(), shared_text_detail::drop_ref);
  shares_text_ = false;
}

// Callers build the new stream from views into the current one, so encode must finish before this
// drops the old references and frees the old block. encode's own add_ref keeps alive the texts
// used by both streams.
void ValidationNotice::set_stream(notice_detail::EncodedStream stream) noexcept {
  if (shares_text_) drop_shared_texts();
  block_ = std::move(stream.block);
  shares_text_ = stream.shares_text;
}

std::string_view ValidationNotice::stream() const noexcept {
  if (!block_) return {};
  std::uint32_t size = 0;
  std::memcpy(&size, block_.get(), 4);
  return {reinterpret_cast<const char*>(block_.get() + 4), size};
}

std::string_view ValidationNotice::code() const noexcept {
  // code_index_ indexes notice_descriptors(); kOwnCode means the code text lives in the stream.
  if (code_index_ != kOwnCode) return notice_descriptors()[code_index_].code;
  return inner_text(stream(), notice_detail::kCodeText).value_or(std::string_view());
}

std::string_view ValidationNotice::message() const noexcept {
  // A static message takes precedence over any message text in the stream.
  if (static_message_ != nullptr) return {static_message_, static_message_size_};
  return inner_text(stream(), notice_detail::kMessageText).value_or(std::string_view());
}

std::optional<std::string_view> ValidationNotice::file() const noexcept {
  return inner_text(stream(), notice_detail::kFileText);
}

std::optional<std::string_view> ValidationNotice::field() const noexcept {
  return inner_text(stream(), notice_detail::kFieldText);
}

void ValidationNotice::set_code(std::string_view code) {
  const NoticeDescriptor* d = find_notice_descriptor(code);
  std::vector<NoticeEntry> entries = notice_detail::read_all(stream());
  // A known code is stored only as its descriptor index, and any code text is removed; an unknown
  // code is kept as text in the stream.
  if (d != nullptr) {
    notice_detail::set_inner(entries, notice_detail::kCodeText, std::nullopt);
    set_stream(notice_detail::encode(entries));
    // The index is the descriptor's position in notice_descriptors(), narrowed to 16 bits.
    code_index_ = static_cast<std::uint16_t>(d - notice_descriptors().data());
  } else {
    notice_detail::set_inner(entries, notice_detail::kCodeText, code);
    set_stream(notice_detail::encode(entries));
    code_index_ = kOwnCode;
  }
}

void ValidationNotice::set_message(std::string_view message) {
  std::vector<NoticeEntry> entries = notice_detail::read_all(stream());
  notice_detail::set_inner(entries, notice_detail::kMessageText, message);
  set_stream(notice_detail::encode(entries));
  // Clearing the static pointer lets message() fall through to the stream text.
  static_message_ = nullptr;
  static_message_size_ = 0;
}

void ValidationNotice::set_static_message(std::string_view message) noexcept {
  // A message copied before is left in the stream only when dropping it
  // would need memory; the static one wins either way.
  if (inner_text(stream(), notice_detail::kMessageText)) {
    // Any exception from rebuilding is swallowed so the function stays noexcept. set_stream runs
    // only after encode succeeds, so the old stream is kept on failure.
    try {
      std::vector<NoticeEntry> entries = notice_detail::read_all(stream());
      notice_detail::set_inner(entries, notice_detail::kMessageText, std::nullopt);
      set_stream(notice_detail::encode(entries));
    } catch (...) {
    }
  }
  // The size is held in 32 bits, so a longer message is cut to its first 4,294,967,295 bytes.
  if (message.size() > std::numeric_limits<std::uint32_t>::max()) {
    message = message.substr(0, std::numeric_limits<std::uint32_t>::max());
  }
  // Only the pointer is kept, so the text must outlive the notice. A null data pointer becomes ""
  // because nullptr is what marks "no static message".
  static_message_ = message.data() != nullptr ? message.data() : "";
  static_message_size_ = static_cast<std::uint32_t>(message.size());
}

void ValidationNotice::set_file(std::optional<std::string_view> file) {
  std::vector<NoticeEntry> entries = notice_detail::read_all(stream());
  notice_detail::set_inner(entries, notice_detail::kFileText, file);
  set_stream(notice_detail::encode(entries));
}

void ValidationNotice::set_field(std::optional<std::string_view> field) {
  std::vector<NoticeEntry> entries = notice_detail::read_all(stream());
  notice_detail::set_inner(entries, notice_detail::kFieldText, field);
  set_stream(notice_detail::encode(entries));
}

// Calls f with each listed key in stream order, including keys listed without a value.
void ValidationNotice::listed_keys(void (*f)(void*, std::string_view), void* state) const {
  Reader r(stream());
  NoticeEntry e;
  while (r.next(e)) {
    if (e.listed) f(state, e.key);
  }
}

std::vector<std::string> ValidationNotice::field_order() const {
  std::vector<std::string> order;
  for_each_listed_key([&order](std::string_view key) { order.emplace_back(key); });
  return order;
}

// Stops at the first listed entry instead of building field_order().
bool ValidationNotice::field_order_empty() const noexcept {
  Reader r(stream());
  NoticeEntry e;
  while (r.next(e)) {
    if (e.listed) return false;
  }
  return true;
}

JsonObject ValidationNotice::context() const {
  JsonObject context;
  Reader r(stream());
  NoticeEntry e;
  while (r.next(e)) {
    // Only entries with a value become members; bare listed keys and inner texts are skipped.
    if (notice_detail::has_value(e.kind)) context.emplace(std::string(e.key), notice_detail::entry_json(e));
  }
  return context;
}

std::size_t ValidationNotice::context_size() const noexcept {
  std::size_t n = 0;
  Reader r(stream());
  NoticeEntry e;
  while (r.next(e)) n += notice_detail::has_value(e.kind) ? 1 : 0;
  return n;
}

std::optional<JsonValue> ValidationNotice::context_value(std::string_view key) const {
  Reader r(stream());
  NoticeEntry e;
  while (r.next(e)) {
    if (notice_detail::has_value(e.kind) && e.key == key) return notice_detail::entry_json(e);
  }
  return std::nullopt;
}

bool ValidationNotice::has_context_value(std::string_view key) const noexcept {
  Reader r(stream());
  NoticeEntry e;
  while (r.next(e)) {
    if (notice_detail::has_value(e.kind) && e.key == key) return true;
  }
  return false;
}

// The first entry with the key decides. A value of another kind, including a negative stored as
// kSigned, gives nullopt rather than a conversion.
std::optional<std::uint64_t> ValidationNotice::context_unsigned(std::string_view key) const noexcept {
  Reader r(stream());
  NoticeEntry e;
  while (r.next(e)) {
    if (notice_detail::has_value(e.kind) && e.key == key) {
      return e.kind == notice_detail::kUnsigned ? std::optional<std::uint64_t>(e.number)
                                                : std::nullopt;
    }
  }
  return std::nullopt;
}

void ValidationNotice::set_context_value(std::string_view key, const JsonValue& value) {
  std::vector<NoticeEntry> entries = notice_detail::read_all(stream());
  std::string scratch;
  NoticeEntry e;
  notice_detail::assign_json(e, value, scratch);
  // The value is stored unlisted: a key already present keeps its place and listing, and a new key
  // is appended without being listed.
  notice_detail::store(entries, key, e, false);
  set_stream(notice_detail::encode(entries));
}

bool operator==(const ValidationNotice& a, const ValidationNotice& b) {
  // Decoded values are compared, so it does not matter whether a text is inline or in a shared
  // block.
  return a.code() == b.code() && a.severity == b.severity && a.message() == b.message() &&
         a.file() == b.file() && a.csv_row_number() == b.csv_row_number() &&
         a.field() == b.field() && a.field_order() == b.field_order() &&
         a.context() == b.context() && a.geometry == b.geometry && a.fix == b.fix;
}

// ---- NoticeBuilder --------------------------------------------------------------------

NoticeEntry& NoticeBuilder::slot(std::string_view key) {
  // Linear search of the builder's own entries. A missing key is appended as listed and with no
  // value until a put_ sets one, and the returned reference is invalidated by the next append.
  for (NoticeEntry& e : entries_) {
    if (e.key == key) return e;
  }
  NoticeEntry& e = entries_.emplace_back();
  e.kind = notice_detail::kNoValue;
  e.key = key;
  e.listed = true;
  return e;
}

void NoticeBuilder::list(std::string_view key) { (void)slot(key); }

void NoticeBuilder::put_null(std::string_view key) { slot(key).kind = notice_detail::kNull; }

void NoticeBuilder::put_bool(std::string_view key, bool value) {
  slot(key).kind = value ? notice_detail::kTrue : notice_detail::kFalse;
}

void NoticeBuilder::put_unsigned(std::string_view key, std::uint64_t value) {
  NoticeEntry& e = slot(key);
  e.kind = notice_detail::kUnsigned;
  e.number = value;
}

void NoticeBuilder::put_signed(std::string_view key, std::int64_t value) {
  // Non-negative values are stored as kUnsigned, so context_unsigned finds them. Only negatives
  // use the ~n form; for example, -5 is stored as 4.
  if (value >= 0) {
    put_unsigned(key, static_cast<std::uint64_t>(value));
    return;
  }
  NoticeEntry& e = slot(key);
  e.kind = notice_detail::kSigned;
  e.number = ~static_cast<std::uint64_t>(value);
}

void NoticeBuilder::put_float(std::string_view key, double value) {
  NoticeEntry& e = slot(key);
  // JSON has no NaN or infinity, so a non-finite value becomes null.
  if (!std::isfinite(value)) {
    e.kind = notice_detail::kNull;
    return;
  }
  e.kind = notice_detail::kFloat;
  std::memcpy(&e.number, &value, 8);
}

void NoticeBuilder::put_text(std::string_view key, std::string_view value) {
  NoticeEntry& e = slot(key);
  e.kind = notice_detail::kString;
  // Only the view is kept, so the text must stay alive until finish() encodes it.
  e.text = value;
}

void NoticeBuilder::put_owned_text(std::string_view key, std::string value) {
  // Each copy has its own heap string, so its address stays fixed as owned_ grows and the view
  // stays valid until finish().
  owned_.push_back(std::make_unique<std::string>(std::move(value)));
  put_text(key, *owned_.back());
}

void NoticeBuilder::put_json(std::string_view key, const JsonValue& value) {
  // A fresh scratch string per call keeps the encoded arrays and objects of earlier puts intact.
  // It is pushed before slot() so that the entry reference is taken last.
  owned_.push_back(std::make_unique<std::string>());
  NoticeEntry& e = slot(key);
  // listed is saved and put back, so a key listed earlier keeps its listing after assign_json.
  const bool listed = e.listed;
  notice_detail::assign_json(e, value, *owned_.back());
  e.key = key;
  e.listed = listed;
}

void NoticeBuilder::put_pair(std::string_view key, double a, double b) {
  JsonArray pair;
  pair.reserve(2);
  pair.emplace_back(a);
  pair.emplace_back(b);
  put_json(key, JsonValue(std::move(pair)));
}

void NoticeBuilder::finish() {
  // The builder's entries go after those already in the notice's stream.
  std::vector<NoticeEntry> entries = notice_detail::read_all(notice_.stream());
  entries.insert(entries.end(), entries_.begin(), entries_.end());
  // A message given to the builder replaces both the stream's message text and any static message.
  if (message_) {
    notice_detail::set_inner(entries, notice_detail::kMessageText, *message_);
    notice_.static_message_ = nullptr;
    notice_.static_message_size_ = 0;
  }
  if (file_) notice_detail::set_inner(entries, notice_detail::kFileText, file_);
  if (field_) notice_detail::set_inner(entries, notice_detail::kFieldText, field_);
  // Encoding happens before owned_ is cleared, since the entries view texts held there.
  notice_.set_stream(notice_detail::encode(entries));
  entries_.clear();
  owned_.clear();
  message_.reset();
}

// ---- builders and setters ------------------------------------------------------------

ValidationNotice new_notice(std::string_view code, NoticeSeverity severity,
                            std::string_view message) {
  ValidationNotice notice;
  notice.set_code(code);
  notice.severity = severity;
  // An empty message sets none, so message() stays empty.
  if (!message.empty()) notice.set_message(message);
  return notice;
}

namespace {

// Both located at the file and naming it in the context too.
struct EmptyFile {
  static constexpr NoticeKindInfo kind{"empty_file", NoticeSeverity::Error,
                                       "GTFS table has no rows"};
  LocFile file;
  Field<"filename", std::string_view> filename;
};

struct MissingRequiredFile {
  static constexpr NoticeKindInfo kind{"missing_required_file", NoticeSeverity::Error,
                                       "missing required GTFS file"};
  LocFile file;
  Field<"filename", std::string_view> filename;
};

}  // namespace

ValidationNotice empty_file_notice(std::string_view filename) {
  return make_notice(EmptyFile{.file = filename, .filename = filename});
}

ValidationNotice missing_required_file_notice(std::string_view filename) {
  return make_notice(MissingRequiredFile{.file = filename, .filename = filename});
}

void set_notice_location(ValidationNotice& notice, std::string_view file, std::string_view field,
                         std::uint64_t csv_row_number) {
  // These keys become listed in this order; the order is applied last, after the location setters.
  std::vector<std::string> order{"filename", "csvRowNumber", "fieldName"};
  // One pass: the location and the key order in one new stream.
  notice.set_file(file);
  notice.set_field(field);
  notice.set_csv_row_number(csv_row_number);
  set_notice_field_order(notice, std::move(order));
}

void set_notice_field_order(ValidationNotice& notice, std::vector<std::string> order) {
  std::vector<NoticeEntry> entries = notice_detail::read_all(notice.stream());
  std::vector<NoticeEntry> unlisted;
  std::vector<NoticeEntry> listed;
  // Bare listed keys are dropped and every kept entry is unlisted, so the order alone decides
  // listing.
  for (NoticeEntry e : entries) {
    if (notice_detail::inner_kind(e.kind) || notice_detail::has_value(e.kind)) {
      e.listed = false;
      unlisted.push_back(e);
    }
  }
  // Each named key takes its value out of unlisted, or becomes a listed key with no value.
  // Example: a=1 (listed) and b=2 with order {b, c} give a=1 unlisted, then b=2 and c listed in
  // that order. A key named twice gets its value only the first time.
  for (const std::string& key : order) {
    auto it = notice_detail::find_key(unlisted, key);
    NoticeEntry e;
    if (it != unlisted.end()) {
      e = *it;
      unlisted.erase(it);
    } else {
      e.kind = notice_detail::kNoValue;
    }
    e.key = key;
    e.listed = true;
    listed.push_back(e);
  }
  // Listed entries go after all unlisted ones, in the order given.
  unlisted.insert(unlisted.end(), listed.begin(), listed.end());
  notice.set_stream(notice_detail::encode(unlisted));
}

void insert_context_value(ValidationNotice& notice, std::string_view key, JsonValue value) {
  std::vector<NoticeEntry> entries = notice_detail::read_all(notice.stream());
  std::string scratch;
  NoticeEntry e;
  notice_detail::assign_json(e, value, scratch);
  // The value is stored listed: an existing unlisted key moves to the end, and a listed one is
  // updated in place.
  notice_detail::store(entries, key, e, true);
  notice.set_stream(notice_detail::encode(entries));
}

void insert_context_str(ValidationNotice& notice, std::string_view key, std::string_view value) {
  insert_context_value(notice, key, JsonValue(std::string(value)));
}

void insert_context_string(ValidationNotice& notice, std::string_view key, std::string value) {
  insert_context_value(notice, key, JsonValue(std::move(value)));
}

void insert_context_bool(ValidationNotice& notice, std::string_view key, bool value) {
  insert_context_value(notice, key, JsonValue(value));
}

void insert_context_u64(ValidationNotice& notice, std::string_view key, std::uint64_t value) {
  insert_context_value(notice, key, JsonValue(value));
}

void insert_context_u32(ValidationNotice& notice, std::string_view key, std::uint32_t value) {
  insert_context_value(notice, key, JsonValue(value));
}

void insert_context_i64(ValidationNotice& notice, std::string_view key, std::int64_t value) {
  insert_context_value(notice, key, JsonValue(value));
}

void insert_context_i32(ValidationNotice& notice, std::string_view key, std::int32_t value) {
  insert_context_value(notice, key, JsonValue(value));
}

void insert_context_opt_i32(ValidationNotice& notice, std::string_view key,
                            std::optional<std::int32_t> value) {
  // An empty optional stores null.
  insert_context_value(notice, key, value ? JsonValue(*value) : JsonValue());
}

void insert_context_f64(ValidationNotice& notice, std::string_view key, double value) {
  insert_context_value(notice, key, JsonValue(value));
}

void insert_context_lat_lon(ValidationNotice& notice, std::string_view key, double a, double b) {
  JsonArray pair;
  pair.reserve(2);
  pair.emplace_back(a);
  pair.emplace_back(b);
  insert_context_value(notice, key, JsonValue(std::move(pair)));
}

void insert_context_time(ValidationNotice& notice, std::string_view key, GtfsTime time) {
  // The time goes in as its HH:MM:SS text, not as a number of seconds.
  insert_context_value(notice, key, JsonValue(fmt_gtfs_time(time)));
}

void insert_context_agency_name(ValidationNotice& notice, std::optional<std::string> name) {
  // With no name, an explicit null is stored under agencyName.
  insert_context_value(notice, "agencyName",
                       name ? JsonValue(std::move(*name)) : JsonValue());
}

void insert_context_feature_id(ValidationNotice& notice, std::optional<std::string_view> id) {
  insert_context_value(notice, "featureId", id ? JsonValue(std::string(*id)) : JsonValue());
}

}  // namespace orvel
