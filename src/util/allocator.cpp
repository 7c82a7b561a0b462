// Replaces the global operator new/delete with mimalloc for the binary this
// object is linked into. In the Python module the C++ runtime is linked
// statically and its symbols are hidden, so every C++ allocation made inside
// the module (the runtime's own included) goes to mimalloc, while the rest of
// the Python process keeps its allocator.
//
// The operators are written here rather than taken from mimalloc's header:
// a C build of mimalloc aborts the process when `new` runs out of memory,
// while an allocation failure must surface as std::bad_alloc so that the
// boundaries that catch internal failures can report it.
//
// A forked child does not use mimalloc. The mimalloc of Debian 12 (2.0.9)
// counts the threads that are looking at the memory which ended threads
// left behind (a few instructions between raising and lowering the count),
// and waits for that count to fall to zero before it gives memory back to
// the system. A fork made while another thread stands between the two
// copies the raised count into the child, where no thread will ever lower
// it, and the child's first such wait never ends. Nothing outside mimalloc
// can see or reset the count, and any thread of ours may be allocating
// when another thread forks. So mimalloc's code never runs in a child:
// - a block the child allocates comes from the C library's malloc (small
//   blocks; fork() holds malloc's locks across the fork, so it is sound in
//   the child) or straight from the system (large ones, given back with
//   munmap when freed, so that a child keeps no more than it uses);
// - the child marks every block it hands out (see "the child's blocks"),
//   so that a block is given back to the allocator it came from, whatever
//   its address: a block mimalloc handed out before the fork is never given
//   back in the child; it stays as the fork left it (its pages shared with
//   the parent until written).
// The C library's functions are looked up in the C library itself: where
// mimalloc is linked into the program, it takes the names malloc and free
// for itself.
#include <dlfcn.h>
#include <mimalloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Set in a forked child before anything else runs there.
std::atomic<bool> g_forked_child{false};

// The key of the child's marks: drawn at random by the first fork that
// makes a process a child, and kept by that child's own children, which
// give the blocks it made back to the same C library and system.
std::uintptr_t g_mark_key = 0;

std::uintptr_t draw_mark_key() noexcept {
  std::uintptr_t key = 0;
  if (::getrandom(&key, sizeof key, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof key)) {
    // No entropy to be had: the clock and the addresses of this process
    // still differ from whatever the parent wrote before the fork.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    key = static_cast<std::uintptr_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
          static_cast<std::uintptr_t>(now.tv_sec) ^
          reinterpret_cast<std::uintptr_t>(&now) * 0xC2B2AE3D27D4EB4Fu ^
          static_cast<std::uintptr_t>(::getpid());
  }
  return key;
}

bool in_forked_child() noexcept { return g_forked_child.load(std::memory_order_relaxed); }

const bool fork_handler_registered = [] {
  return ::pthread_atfork(nullptr, nullptr, [] {
           if (in_forked_child()) return;
           g_mark_key = draw_mark_key();
           g_forked_child.store(true, std::memory_order_relaxed);
         }) == 0;
}();

// The C library's own allocator.
struct CLibraryAllocator {
  void* (*malloc)(std::size_t) = std::malloc;
  void* (*aligned_alloc)(std::size_t, std::size_t) = std::aligned_alloc;
  void (*free)(void*) = std::free;
};

const CLibraryAllocator g_c_library = [] {
  CLibraryAllocator out;
  void* libc = ::dlopen("libc.so.6", RTLD_NOLOAD | RTLD_LAZY);
  void* found_malloc = libc != nullptr ? ::dlsym(libc, "malloc") : nullptr;
  void* found_aligned = libc != nullptr ? ::dlsym(libc, "aligned_alloc") : nullptr;
  void* found_free = libc != nullptr ? ::dlsym(libc, "free") : nullptr;
  // All three from the library, or none: a block goes back to the free of
  // the allocator it came from.
  if (found_malloc != nullptr && found_aligned != nullptr && found_free != nullptr) {
    out.malloc = reinterpret_cast<void* (*)(std::size_t)>(found_malloc);
    out.aligned_alloc = reinterpret_cast<void* (*)(std::size_t, std::size_t)>(found_aligned);
    out.free = reinterpret_cast<void (*)(void*)>(found_free);
  }
  return out;
}();

// ---- the child's blocks ----------------------------------------------------------------
//
// Every block a child hands out is preceded by its mark: the block's origin
// (what the C library or mmap returned) and a tag, the block's address mixed
// with the child's random key, which tells the C library's blocks from the
// mapped ones. A mapped block's mark is preceded by the mapping's length.
//
// Given a block to free, the child reads the 16 bytes before it. That read
// must be sound for mimalloc's blocks too, whose preceding bytes may belong
// to memory mimalloc has since given back to the system. A block in use has
// its first page in memory, so the child reads only within that page: no
// block of the child starts in the first 16 bytes of a page (but one that
// asks for page alignment or more, told by its aligned delete), and a block
// that does is mimalloc's. Bytes written before the fork, or by anything but
// this code, match a tag only by a chance of one in 2^64: the key did not
// exist before the fork.

constexpr std::uintptr_t kPage = 4096;  // the smallest page there is; a larger one holds whole ones
constexpr std::size_t kMark = 2 * sizeof(std::uintptr_t);
// From this size on, a child's block is mapped on its own: the C library
// keeps freed memory in per-thread arenas, for good (a child that had
// validated large feeds on several threads held several times what it
// used), while a mapping goes back to the system when freed. The C
// library's own default threshold.
constexpr std::size_t kMappedFrom = std::size_t{128} << 10;

enum class Origin : std::uintptr_t { CLibrary = 0, Mapped = ~std::uintptr_t{0} };

std::uintptr_t tag_of(std::uintptr_t block, Origin origin) noexcept {
  return block ^ g_mark_key ^ static_cast<std::uintptr_t>(origin);
}

void write_word(std::uintptr_t at, std::uintptr_t value) noexcept {
  std::memcpy(reinterpret_cast<void*>(at), &value, sizeof value);
}

std::uintptr_t read_word(std::uintptr_t at) noexcept {
  std::uintptr_t value = 0;
  std::memcpy(&value, reinterpret_cast<const void*>(at), sizeof value);
  return value;
}

void* mark(std::uintptr_t block, void* origin, Origin kind) noexcept {
  write_word(block - 2 * sizeof(std::uintptr_t), reinterpret_cast<std::uintptr_t>(origin));
  write_word(block - sizeof(std::uintptr_t), tag_of(block, kind));
  return reinterpret_cast<void*>(block);
}

std::size_t round_up(std::size_t n, std::size_t to) noexcept { return (n + to - 1) / to * to; }

// A block of the C library, `align` below a page. The lead before the
// block holds the mark, and a second lead is there to move a block that
// would start a page.
void* child_allocate_small(std::size_t size, std::size_t align) noexcept {
  const std::size_t lead = align < kMark ? kMark : align;
  const std::size_t room = size + 2 * lead;
  void* origin = align <= alignof(std::max_align_t)
                     ? g_c_library.malloc(room)
                     : g_c_library.aligned_alloc(align, round_up(room, align));
  if (origin == nullptr) return nullptr;
  std::uintptr_t block = reinterpret_cast<std::uintptr_t>(origin) + lead;
  if (block % kPage < kMark) block += lead;
  return mark(block, origin, Origin::CLibrary);
}

// A mapping of its own. The block starts `align` (at least the mark and the
// length) into it; only a block that asks for page alignment or more starts
// a page.
void* child_allocate_mapped(std::size_t size, std::size_t align) noexcept {
  if (align > SIZE_MAX / 4) return nullptr;
  const std::size_t lead = align < 2 * kMark ? 2 * kMark : align;
  // Alignment beyond a page: the mapping is only page-aligned, so a lead's
  // worth more is mapped and the block placed on the first boundary.
  const std::size_t slack = align > kPage ? align : 0;
  if (size > SIZE_MAX - lead - slack - kPage) return nullptr;
  const std::size_t length = round_up(size + lead + slack, kPage);
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t block = align > kPage ? round_up(start + 2 * kMark, align) : start + lead;
  write_word(block - 3 * sizeof(std::uintptr_t), length);
  return mark(block, base, Origin::Mapped);
}

void* child_allocate(std::size_t size, std::size_t align) noexcept {
  if (size >= kMappedFrom || align >= kPage) return child_allocate_mapped(size, align);
  return child_allocate_small(size, align);
}

// Gives a block back in a child: to the C library or the system when the
// child made it, otherwise (mimalloc's, from before the fork) not at all.
// `align` is the alignment an aligned delete passes, else 0.
void child_release(void* p, std::size_t align) noexcept {
  const std::uintptr_t block = reinterpret_cast<std::uintptr_t>(p);
  // A block at the start of a page is the child's only when it asked for a
  // page's alignment or more; then its mark is in the page before, which
  // the child mapped itself. mimalloc's blocks of such an alignment lie
  // inside its segments, after the segment's own header, and the bytes
  // before them stay readable (its release builds give memory back with
  // madvise, which leaves it mapped).
  if (block % kPage < kMark && align < kPage) return;
  const std::uintptr_t tag = read_word(block - sizeof(std::uintptr_t));
  if (tag == tag_of(block, Origin::CLibrary)) {
    g_c_library.free(reinterpret_cast<void*>(read_word(block - 2 * sizeof(std::uintptr_t))));
  } else if (tag == tag_of(block, Origin::Mapped)) {
    ::munmap(reinterpret_cast<void*>(read_word(block - 2 * sizeof(std::uintptr_t))),
             read_word(block - 3 * sizeof(std::uintptr_t)));
  }
}

// ---- both sides -------------------------------------------------------------------------

void* raw_allocate(std::size_t size) noexcept {
  if (in_forked_child()) return child_allocate(size, alignof(std::max_align_t));
  return mi_malloc(size);
}

void release(void* p, std::size_t align = 0) noexcept {
  if (p == nullptr) return;
  if (in_forked_child()) {
    child_release(p, align);
  } else {
    mi_free(p);
  }
}

void* allocate(std::size_t size) {
  for (;;) {
    if (void* p = raw_allocate(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// mi_malloc_aligned, checked. The mimalloc of Debian 12 (2.0.9) can answer a
// request whose size is a multiple of the alignment with a plain block that
// is not aligned; one more byte takes its over-allocating path, which is.
void* try_malloc_aligned(std::size_t size, std::size_t align) noexcept {
  if (in_forked_child()) return child_allocate(size, align);
  void* p = mi_malloc_aligned(size, align);
  if (p != nullptr && reinterpret_cast<std::uintptr_t>(p) % align != 0) {
    mi_free(p);
    p = size < PTRDIFF_MAX ? mi_malloc_aligned(size + 1, align) : nullptr;
  }
  return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  for (;;) {
    if (void* p = try_malloc_aligned(size, static_cast<std::size_t>(align))) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// Pages that fall free go back to the system at once instead of after
// mimalloc's default delay of 25 ms. A table load allocates and frees its
// blocks, row lists and parsed chunks on many threads; pages each thread
// kept for a reuse that does not come in time added about a fifth to the
// peak memory of a large feed, for a few percent of time saved. A value the
// user set in MIMALLOC_DECOMMIT_DELAY is left as it is.
const bool decommit_delay_set = [] {
  if (std::getenv("MIMALLOC_DECOMMIT_DELAY") == nullptr) mi_option_set(mi_option_decommit_delay, 0);
  return true;
}();

template <class F>
void* allocate_nothrow(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return allocate_nothrow([n] { return allocate(n); });
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocate_nothrow([n] { return allocate(n); });
}
void* operator new(std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_nothrow([n, a] { return allocate_aligned(n, a); });
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_nothrow([n, a] { return allocate_aligned(n, a); });
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t a) noexcept {
  release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a) noexcept {
  release(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
  release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
  release(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  release(p, static_cast<std::size_t>(a));
}
