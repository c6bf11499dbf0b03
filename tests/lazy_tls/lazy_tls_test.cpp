// The program's stand-ins for its TLS libraries: nothing of those libraries is loaded until the
// first call, every call then reaches the library, and orvo-chat itself names none of them (a
// function missing from the stand-ins would make the linker take the whole library back).
#include <gtest/gtest.h>

#include <string>

#include "../support/command_output.h"

using orvo_test_support::command_output;

TEST(LazyTls, LoadsTheLibrariesOnTheFirstCallAndThenReachesThem) {
    EXPECT_EQ(command_output(LAZY_TLS_PROBE),
              "before: (none)\n"
              "gnutls: Success.\n"
              "ngtcp2: ERR_INVALID_ARGUMENT\n"
              "openssl: 0\n"
              "context: made\n"
              "allocator: zeroed\n"
              "after: libgnutls.so libngtcp2.so libngtcp2_crypto_gnutls.so libssl.so libcrypto.so\n");
}

TEST(LazyTls, TheProgramNamesNoneOfTheLibraries) {
    const std::string needed = command_output("readelf -d '" ORVO_CHAT_PROGRAM "'");
    ASSERT_NE(needed.find("NEEDED"), std::string::npos) << "readelf printed no dynamic section";
    for (const char* library : {"libgnutls", "libngtcp2", "libssl", "libcrypto"})
        EXPECT_EQ(needed.find(library), std::string::npos) << library;
}
