// Loads the network stack's TLS libraries on the first call into any of them and points every
// trampoline (lazy_tls_trampolines.S) at the library's own function. A start that makes no
// connection (no sync server, no peer, no call yet) never loads them: some ten milliseconds of
// dynamic loading fewer before the first frame.
#include <dlfcn.h>
#include <gnutls/gnutls.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "lazy_tls_functions.h"

extern "C" {
#define LAZY_TLS_DECLARE_SLOT(library, name) extern void* orvo_lazy_tls_slot_##name;
LAZY_TLS_FUNCTIONS(LAZY_TLS_DECLARE_SLOT)
void orvo_lazy_tls_load();
}

namespace {

// Sonames of the packages the program is built against (Debian 12), in LAZY_TLS_LIBRARY_* order.
constexpr const char* kLibraries[] = {"libgnutls.so.30", "libngtcp2.so.9", "libngtcp2_crypto_gnutls.so.2",
                                      "libssl.so.3", "libcrypto.so.3"};
static_assert(std::size(kLibraries) == LAZY_TLS_LIBRARY_CRYPTO + 1);

struct Entry {
    int library;
    const char* name;
    void** slot;
};

#define LAZY_TLS_ENTRY(library, name) {LAZY_TLS_LIBRARY_##library, #name, &orvo_lazy_tls_slot_##name},
constexpr Entry kEntries[] = {LAZY_TLS_FUNCTIONS(LAZY_TLS_ENTRY)};

[[noreturn]] void give_up(const char* what, const char* name) {
    const char* error = dlerror();
    std::fprintf(stderr, "orvo-chat: cannot load the TLS library function %s (%s): %s\n", name, what,
                 error ? error : "not found");
    std::abort();
}

void* g_handles[std::size(kLibraries)];

}  // namespace

extern "C" void orvo_lazy_tls_load() {
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        for (size_t i = 0; i < std::size(kLibraries); ++i) {
            g_handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
            if (!g_handles[i]) give_up("dlopen", kLibraries[i]);
        }
        for (const Entry& entry : kEntries) {
            void* function = dlsym(g_handles[entry.library], entry.name);
            if (!function) give_up(kLibraries[entry.library], entry.name);
            __atomic_store_n(entry.slot, function, __ATOMIC_RELEASE);
        }
    });
}

// GnuTLS hands out its allocator as two variables rather than functions; the program's own
// stand-ins load the library and use its.
namespace {

template <typename Function>
Function library_variable(const char* name) {
    orvo_lazy_tls_load();
    void* variable = dlsym(g_handles[LAZY_TLS_LIBRARY_GNUTLS], name);
    if (!variable) give_up(kLibraries[LAZY_TLS_LIBRARY_GNUTLS], name);
    return *static_cast<Function*>(variable);
}

void lazy_gnutls_free(void* pointer) {
    static const gnutls_free_function free_function = library_variable<gnutls_free_function>("gnutls_free");
    free_function(pointer);
}

void* lazy_gnutls_calloc(size_t count, size_t size) {
    static const gnutls_calloc_function calloc_function = library_variable<gnutls_calloc_function>("gnutls_calloc");
    return calloc_function(count, size);
}

}  // namespace

extern "C" {
gnutls_free_function gnutls_free = lazy_gnutls_free;
gnutls_calloc_function gnutls_calloc = lazy_gnutls_calloc;
}
