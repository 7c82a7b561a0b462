// Replaces the global operator new/delete with mimalloc for the binary this
// object is linked into. In the Python module the C++ runtime is linked
// statically and its symbols are hidden, so every C++ allocation made inside
// the module (the runtime's own included) goes to mimalloc, while the rest of
// the Python process keeps its allocator.
#include <mimalloc-new-delete.h>
