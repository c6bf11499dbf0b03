// Linked with the program's stand-ins for the libraries its start has no use for, instead of the
// libraries: prints which of them are mapped before and after calls into each group, and what
// the calls returned.
#include <atk/atk.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sqlite3.h>
#include <uuid/uuid.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The names are matched as substrings of /proc/self/maps, so a mapped file with a version suffix
// after ".so" still counts. Their order here fixes the order of every printed list, and the test
// compares those lists word for word.
const char* const kLibraries[] = {"libgnutls.so", "libngtcp2.so", "libngtcp2_crypto_gnutls.so", "libssl.so",
                                  "libcrypto.so", "libatk-1.0.so", "libatk-bridge-2.0.so", "libsqlite3.so",
                                  "libgdk_pixbuf-2.0.so", "libuuid.so"};

// Reads this process's whole memory map and returns the listed names found in it, separated by
// spaces and in table order, or "(none)" when none is mapped.
std::string mapped() {
    std::ifstream in("/proc/self/maps");
    // The empty braces value-initialise the end iterator, so the copy runs to the end of the file.
    std::string maps((std::istreambuf_iterator<char>(in)), {});
    std::string out;
    for (const char* name : kLibraries)
        if (maps.find(name) != std::string::npos) out += std::string(out.empty() ? "" : " ") + name;
    return out.empty() ? "(none)" : out;
}

}  // namespace

int main() {
    // Taken before any call into the libraries, so a library loaded at start would already show
    // here.
    std::printf("before: %s\n", mapped().c_str());

    std::printf("gnutls: %s\n", gnutls_strerror(GNUTLS_E_SUCCESS));
    std::printf("ngtcp2: %s\n", ngtcp2_strerror(NGTCP2_ERR_INVALID_ARGUMENT));
    // Clearing the error queue first makes the following read print 0 whatever was queued before.
    ERR_clear_error();
    std::printf("openssl: %lu\n", ERR_get_error());
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    std::printf("context: %s\n", context ? "made" : "failed");
    SSL_CTX_free(context);
    // Four elements of 8 bytes each give 32 bytes, and only the first 8 of them are compared
    // against zero.
    void* block = gnutls_calloc(4, 8);
    std::printf("allocator: %s\n", block && std::memcmp(block, "\0\0\0\0\0\0\0\0", 8) == 0 ? "zeroed" : "failed");
    gnutls_free(block);
    std::printf("after TLS: %s\n", mapped().c_str());

    sqlite3* db = nullptr;
    // ":memory:" opens a database with no file, so the result does not depend on the file system.
    int opened = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // On failure the message is read from the handle that sqlite3_open_v2 has set.
    std::printf("sqlite: %s\n", opened == SQLITE_OK ? "opened" : sqlite3_errmsg(db));
    sqlite3_close(db);
    std::printf("after SQLite: %s\n", mapped().c_str());

    uuid_t id;
    uuid_generate_random(id);
    // The high four bits of byte 6 hold the UUID version, which is 4 for a random UUID.
    std::printf("uuid: version %d\n", id[6] >> 4);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    std::printf("pixbuf loader: %s\n", loader ? "made" : "failed");
    if (loader) {
        gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
    }
    // Asking for the type id calls into ATK, and G_TYPE_INVALID would mean no type came back.
    std::printf("atk: %s\n", atk_object_get_type() != G_TYPE_INVALID ? "registered" : "failed");
    // Final snapshot: the test expects every name from the table to appear here.
    std::printf("after: %s\n", mapped().c_str());
}
