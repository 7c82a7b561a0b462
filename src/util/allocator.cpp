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
// when another thread forks. So in a child every allocation goes to the C
// library's malloc, which fork() leaves sound (it holds malloc's locks
// across the fork), and a block that mimalloc handed out before the fork
// is never given back there: it stays as the fork left it (its pages shared
// with the parent until written), and mimalloc's code never runs again.
// The C library's functions are looked up in the C library itself: where
// mimalloc is linked into the program, it takes the names malloc and free
// for itself.
#include <dlfcn.h>
#include <mimalloc.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Set in a forked child before anything else runs there.
std::atomic<bool> g_forked_child{false};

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

bool in_forked_child() noexcept { return g_forked_child.load(std::memory_order_relaxed); }

const bool fork_handler_registered = [] {
  return ::pthread_atfork(nullptr, nullptr,
                          [] { g_forked_child.store(true, std::memory_order_relaxed); }) == 0;
}();

void* raw_allocate(std::size_t size) noexcept {
  if (in_forked_child()) return g_c_library.malloc(size == 0 ? 1 : size);
  return mi_malloc(size);
}

void release(void* p) noexcept {
  if (!in_forked_child()) {
    mi_free(p);
  } else if (p != nullptr && !mi_is_in_heap_region(p)) {
    g_c_library.free(p);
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
  if (in_forked_child()) {
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (rounded < size) return nullptr;
    return g_c_library.aligned_alloc(align, rounded == 0 ? align : rounded);
  }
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
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
