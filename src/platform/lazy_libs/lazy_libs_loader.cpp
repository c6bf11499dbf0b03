// Loads a group of libraries on the first call into any of them and points the group's
// trampolines (lazy_libs_trampolines.S) at the libraries' own functions. A start that makes no
// connection (no sync server, no peer, no call yet) never loads the TLS libraries, some ten
// milliseconds of dynamic loading fewer before the first frame; the accessibility toolkit, SQLite,
// gdk-pixbuf and libuuid (some four milliseconds) load when the program first needs them, after
// the first frame.
#include <dlfcn.h>
#include <gnutls/gnutls.h>

#include <iterator>
#include <mutex>
#include <string>

#include <orvo_base/verify.h>

#include "lazy_libs_functions.h"

extern "C" {
#define LAZY_LIBS_DECLARE_SLOT(library, name) extern void* orvo_lazy_libs_slot_##name;
LAZY_LIBS_FUNCTIONS(LAZY_LIBS_DECLARE_SLOT)
void orvo_lazy_libs_load(int library);
}

namespace {

enum Group { kTls, kAccessibility, kSqlite, kPixbuf, kUuid, kGroupCount };

struct Library {
    const char* soname;  // of the package the program is built against (Debian 12)
    Group group;
};

// In LAZY_LIBS_LIBRARY_* order; a group loads in this order.
constexpr Library kLibraries[] = {
    {"libgnutls.so.30", kTls},
    {"libngtcp2.so.9", kTls},
    {"libngtcp2_crypto_gnutls.so.2", kTls},
    {"libssl.so.3", kTls},
    {"libcrypto.so.3", kTls},
    {"libatk-1.0.so.0", kAccessibility},
    {"libatk-bridge-2.0.so.0", kAccessibility},
    {"libsqlite3.so.0", kSqlite},
    {"libgdk_pixbuf-2.0.so.0", kPixbuf},
    {"libuuid.so.1", kUuid},
};
static_assert(std::size(kLibraries) == LAZY_LIBS_LIBRARY_UUID + 1);

struct Entry {
    int library;
    const char* name;
    void** slot;
};

#define LAZY_LIBS_ENTRY(library, name) {LAZY_LIBS_LIBRARY_##library, #name, &orvo_lazy_libs_slot_##name},
constexpr Entry kEntries[] = {LAZY_LIBS_FUNCTIONS(LAZY_LIBS_ENTRY)};

// The stop message when a library or one of its functions cannot be loaded.
std::string cannot_load(const char* what, const char* name) {
    const char* error = dlerror();
    return std::string("orvo-chat: cannot load the library function ") + name + " (" + what + "): " +
           (error ? error : "not found");
}

void* g_handles[std::size(kLibraries)];

}  // namespace

extern "C" void orvo_lazy_libs_load(int library) {
    ORVO_VERIFY(library >= 0 && library < static_cast<int>(std::size(kLibraries)), cannot_load("no such library", "?"));
    static std::once_flag loaded[kGroupCount];
    const Group group = kLibraries[library].group;
    std::call_once(loaded[group], [group] {
        for (size_t i = 0; i < std::size(kLibraries); ++i) {
            if (kLibraries[i].group != group) continue;
            g_handles[i] = dlopen(kLibraries[i].soname, RTLD_NOW | RTLD_LOCAL);
            ORVO_VERIFY(g_handles[i], cannot_load("dlopen", kLibraries[i].soname));
        }
        for (const Entry& entry : kEntries) {
            if (kLibraries[entry.library].group != group) continue;
            void* function = dlsym(g_handles[entry.library], entry.name);
            ORVO_VERIFY(function, cannot_load(kLibraries[entry.library].soname, entry.name));
            __atomic_store_n(entry.slot, function, __ATOMIC_RELEASE);
        }
    });
}

// GnuTLS hands out its allocator as two variables rather than functions; the program's own
// stand-ins load the library and use its.
namespace {

template <typename Function>
Function library_variable(const char* name) {
    orvo_lazy_libs_load(LAZY_LIBS_LIBRARY_GNUTLS);
    void* variable = dlsym(g_handles[LAZY_LIBS_LIBRARY_GNUTLS], name);
    ORVO_VERIFY(variable, cannot_load(kLibraries[LAZY_LIBS_LIBRARY_GNUTLS].soname, name));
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
