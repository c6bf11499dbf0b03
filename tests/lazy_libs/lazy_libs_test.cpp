// The program's stand-ins for the libraries its start has no use for: nothing of a group of
// libraries is loaded until the first call into it, every call then reaches the library, and
// orvo-chat itself names none of them (a function missing from the stand-ins would make the
// linker take the whole library back).
#include <gtest/gtest.h>

#include <string>

#include "../support/command_output.h"

using orvo_test_support::command_output;

TEST(LazyLibs, LoadsAGroupOnItsFirstCallAndThenReachesIt) {
    EXPECT_EQ(command_output(LAZY_LIBS_PROBE),
              "before: (none)\n"
              "gnutls: Success.\n"
              "ngtcp2: ERR_INVALID_ARGUMENT\n"
              "openssl: 0\n"
              "context: made\n"
              "allocator: zeroed\n"
              "after TLS: libgnutls.so libngtcp2.so libngtcp2_crypto_gnutls.so libssl.so libcrypto.so\n"
              "sqlite: opened\n"
              "after SQLite: libgnutls.so libngtcp2.so libngtcp2_crypto_gnutls.so libssl.so libcrypto.so "
              "libsqlite3.so\n"
              "uuid: version 4\n"
              "pixbuf loader: made\n"
              "atk: registered\n"
              "after: libgnutls.so libngtcp2.so libngtcp2_crypto_gnutls.so libssl.so libcrypto.so libatk-1.0.so "
              "libatk-bridge-2.0.so libsqlite3.so libgdk_pixbuf-2.0.so libuuid.so\n");
}

TEST(LazyLibs, TheProgramNamesNoneOfTheLibraries) {
    const std::string needed = command_output("readelf -d '" ORVO_CHAT_PROGRAM "'");
    ASSERT_NE(needed.find("NEEDED"), std::string::npos) << "readelf printed no dynamic section";
    for (const char* library : {"libgnutls", "libngtcp2", "libssl", "libcrypto", "libatk", "libsqlite3",
                                "libgdk_pixbuf", "libuuid"})
        EXPECT_EQ(needed.find(library), std::string::npos) << library;
}
