// Long texts that notices carry, held once.
//
// A field value of a megabyte that three notices carry (and the report, the
// fix suggestion and a rule carry again) would otherwise be copied by each of
// them. A text of at least kSharedTextMinBytes is kept instead in a block
// with a count of its holders: a `SharedText` is one counted reference to a
// run of a block's bytes, so a trimmed value is the same block as the raw
// one, narrowed.
//
// A run's `SharedTextTable` finds a block again by its content: whoever
// keeps a long text asks the table first, and gets a reference to an equal
// text when some notice still holds one. The table keeps no block alive: a
// block leaves it when its last holder lets go, and a block that outlives the
// run (in the notices of a result) keeps what is left of the table with it.
//
// Blocks are shared between threads; the counts are atomic and the table
// takes a lock, which only texts of kSharedTextMinBytes and more ever reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace orvel {

class SharedTextTable;

// Texts at least this long are shared; shorter ones are copied.
inline constexpr std::size_t kSharedTextMinBytes = 512;

namespace shared_text_detail {
struct Block;
// One more holder of `block`.
void add_ref(const Block* block) noexcept;
// One holder fewer; the last one frees the block (and takes it out of its
// table first).
void drop_ref(const Block* block) noexcept;
// The block's bytes.
const char* block_data(const Block* block) noexcept;
}  // namespace shared_text_detail

// A counted reference to a run of bytes in a shared block, or to nothing.
class SharedText {
 public:
  SharedText() noexcept = default;
  SharedText(const SharedText& other) noexcept;
  SharedText(SharedText&& other) noexcept;
  SharedText& operator=(const SharedText& other) noexcept;
  SharedText& operator=(SharedText&& other) noexcept;
  ~SharedText();

  // A reference to `text`: to an equal text that `table` knows, when there
  // is one, else to a new block (made known to `table`). `table` may be
  // null: the block is then known to no table.
  static SharedText make(std::string_view text, SharedTextTable* table);

  // The same block narrowed to `part`, a view into view(). A part that its
  // table does not know yet becomes known to it.
  SharedText slice(std::string_view part) const;

  std::string_view view() const noexcept;
  bool has_block() const noexcept { return block_ != nullptr; }
  const shared_text_detail::Block* block() const noexcept { return block_; }

  // For holders that keep references themselves (the notice stream): the
  // reference leaves this object, which then refers to nothing; `adopt`
  // takes one back over.
  const shared_text_detail::Block* release_block() noexcept;
  static SharedText adopt(const shared_text_detail::Block* block, std::string_view text) noexcept;

 private:
  const shared_text_detail::Block* block_ = nullptr;
  std::string_view text_;
};

// The run's index of the shared texts by content. Held through a
// shared_ptr: every block it knows keeps it alive.
class SharedTextTable : public std::enable_shared_from_this<SharedTextTable> {
 public:
  SharedTextTable();
  ~SharedTextTable();
  SharedTextTable(const SharedTextTable&) = delete;
  SharedTextTable& operator=(const SharedTextTable&) = delete;

  // Number of texts it knows (blocks and their known parts), for tests.
  std::size_t size() const;

  struct State;

 private:
  friend class SharedText;
  friend void shared_text_detail::drop_ref(const shared_text_detail::Block*) noexcept;
  std::unique_ptr<State> state_;
};

// The shared text of the calling thread's run: SharedText::make with the
// table of the installed validation settings (none outside a run).
SharedText share_text(std::string_view text);

// A text a notice keeps beside its stream (the fix suggestion): a short text
// as a copy of its own, a long one shared. Reads like a string_view.
class NoticeText {
 public:
  NoticeText() = default;
  // Copies a short text, shares a long one (share_text).
  NoticeText(std::string_view text);
  NoticeText(const char* text) : NoticeText(std::string_view(text)) {}
  NoticeText(const std::string& text) : NoticeText(std::string_view(text)) {}
  NoticeText(std::string&& text);
  explicit NoticeText(SharedText shared) noexcept : shared_(std::move(shared)) {}

  std::string_view view() const noexcept {
    return shared_.has_block() ? shared_.view() : std::string_view(own_);
  }
  operator std::string_view() const noexcept { return view(); }
  bool empty() const noexcept { return view().empty(); }
  std::size_t size() const noexcept { return view().size(); }
  // The shared reference when the text is shared.
  const SharedText& shared() const noexcept { return shared_; }

  // `part`, a view into `source` whose bytes are this text's: the same block
  // narrowed when this text is shared, else a text of its own.
  NoticeText part(std::string_view source, std::string_view part) const;

  friend bool operator==(const NoticeText& a, const NoticeText& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const NoticeText& a, std::string_view b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const NoticeText& a, const std::string& b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const NoticeText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::ostream& operator<<(std::ostream& os, const NoticeText& t);

 private:
  std::string own_;
  SharedText shared_;
};

}  // namespace orvel
