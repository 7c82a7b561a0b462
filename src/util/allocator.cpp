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
#include <mimalloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

void* allocate(std::size_t size) {
  for (;;) {
    if (void* p = mi_malloc(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// mi_malloc_aligned, checked. The mimalloc of Debian 12 (2.0.9) can answer a
// request whose size is a multiple of the alignment with a plain block that
// is not aligned; one more byte takes its over-allocating path, which is.
void* try_malloc_aligned(std::size_t size, std::size_t align) noexcept {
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

void operator delete(void* p) noexcept { mi_free(p); }
void operator delete[](void* p) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t) noexcept { mi_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
