// Linked with the program's stand-ins for the TLS libraries instead of the libraries: prints
// which of them are mapped before and after one call into each, and what the calls returned.
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string mapped(const char* const (&names)[5]) {
    std::ifstream in("/proc/self/maps");
    std::string maps((std::istreambuf_iterator<char>(in)), {});
    std::string out;
    for (const char* name : names)
        if (maps.find(name) != std::string::npos) out += std::string(out.empty() ? "" : " ") + name;
    return out.empty() ? "(none)" : out;
}

}  // namespace

int main() {
    const char* const libraries[5] = {"libgnutls.so", "libngtcp2.so", "libngtcp2_crypto_gnutls.so", "libssl.so",
                                      "libcrypto.so"};
    std::printf("before: %s\n", mapped(libraries).c_str());
    std::printf("gnutls: %s\n", gnutls_strerror(GNUTLS_E_SUCCESS));
    std::printf("ngtcp2: %s\n", ngtcp2_strerror(NGTCP2_ERR_INVALID_ARGUMENT));
    ERR_clear_error();
    std::printf("openssl: %lu\n", ERR_get_error());
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    std::printf("context: %s\n", context ? "made" : "failed");
    SSL_CTX_free(context);
    void* block = gnutls_calloc(4, 8);
    std::printf("allocator: %s\n", block && std::memcmp(block, "\0\0\0\0\0\0\0\0", 8) == 0 ? "zeroed" : "failed");
    gnutls_free(block);
    std::printf("after: %s\n", mapped(libraries).c_str());
}
