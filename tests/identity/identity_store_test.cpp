/*
 * Tests the Unix identity store: loading an Ed25519 key pair and an optional name from a folder,
 * refusing key files that are malformed or open to other users, choosing the folder from
 * environment variables, and creating a key exactly once. Each test writes its files into a
 * TemporaryFolder and sets variables through a ScopedEnvironment, so both are undone when the
 * test's scope ends. Keys are compared as lower-case hex against the RFC 8032 vector, whose seed
 * is also the secret key the store reports.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "orvo_identity/unix_store.h"
#include "content_test_support.h"

namespace {

namespace store = orvo_identity::unix;

// RFC 8032, section 7.1, test 1.
constexpr const char* kRfcSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr const char* kRfcPublicKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// Renders each byte as two lower-case hex digits, so 32 bytes give a 64-character string
// comparable with the constants above; the three-char buffer holds the two digits and the
// terminator snprintf writes.
std::string hex(const std::array<uint8_t, 32>& bytes) {
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

}  // namespace

TEST(IdentityStore, ReadsTheKeyPairAndName) {
    TemporaryFolder folder;
    // The key file holds the seed in hex with a trailing newline and gets the default mode 0600,
    // while the name file may be 0644; the expected name shows the trailing newline is dropped.
    write_text(folder.path() / "ed25519.key", std::string(kRfcSeed) + "\n");
    write_text(folder.path() / "name", "Jane Doe\n", 0644);
    auto identity = store::load_from(folder.path());
    ASSERT_TRUE(identity) << identity.error();
    EXPECT_EQ(hex(identity->public_key), kRfcPublicKey);
    // The secret key reported is the 32-byte seed itself, the same hex string that was written.
    EXPECT_EQ(hex(identity->secret_key), kRfcSeed);
    EXPECT_EQ(identity->name, "Jane Doe");
}

TEST(IdentityStore, RefusesWhatIsNotAPrivateKeyFile) {
    struct Case {
        const char* name;
        std::optional<std::string> key;  // nullopt: no key file
        int mode;
        const char* error_part;
    };
    // Every case expects load_from to fail with a message containing error_part; the mode cases
    // show that any group or other permission bit, write included, is refused, and that the octal
    // mode appears in the message.
    const Case cases[] = {
        {"no identity", std::nullopt, 0600, "no identity in"},
        {"readable by others", std::string(kRfcSeed), 0644, "may be read by others (mode 0644)"},
        {"readable by the group", std::string(kRfcSeed), 0640, "may be read by others (mode 0640)"},
        {"writable by others", std::string(kRfcSeed), 0602, "may be read by others (mode 0602)"},
        {"too short", std::string(kRfcSeed).substr(2), 0600, "does not hold an Ed25519 key"},
        {"not hexadecimal", std::string(kRfcSeed).replace(10, 1, "g"), 0600, "does not hold an Ed25519 key"},
        {"empty", std::string(), 0600, "does not hold an Ed25519 key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        // With no key the folder still exists, because TemporaryFolder made it, so the error is
        // the missing identity and not a missing folder.
        if (c.key) write_text(folder.path() / "ed25519.key", *c.key, c.mode);
        auto identity = store::load_from(folder.path());
        ASSERT_FALSE(identity);
        EXPECT_NE(identity.error().find(c.error_part), std::string::npos) << identity.error();
    }
}

TEST(IdentityStore, FindsItsFolderFromTheEnvironment) {
    struct Case {
        const char* name;
        std::optional<std::string> identity_dir, config_home, home;
        std::optional<std::string> expected;  // nullopt: an error
    };
    // Precedence is ORVO_IDENTITY_DIR as given, then XDG_CONFIG_HOME plus orvo/identity, then HOME
    // plus .config/orvo/identity; an empty override or a relative XDG_CONFIG_HOME falls through to
    // the next source, and with none of them set identity_dir reports an error.
    const Case cases[] = {
        {"ORVO_IDENTITY_DIR first", "/id", "/config", "/home/a", "/id"},
        {"then XDG_CONFIG_HOME", std::nullopt, "/config", "/home/a", "/config/orvo/identity"},
        {"an empty ORVO_IDENTITY_DIR counts as unset", "", "/config", "/home/a", "/config/orvo/identity"},
        {"a relative XDG_CONFIG_HOME is ignored", std::nullopt, "config", "/home/a", "/home/a/.config/orvo/identity"},
        {"then the home folder", std::nullopt, std::nullopt, "/home/a", "/home/a/.config/orvo/identity"},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh ScopedEnvironment per case restores all three variables before the next case
        // sets them again.
        ScopedEnvironment env;
        env.set("ORVO_IDENTITY_DIR", c.identity_dir);
        env.set("XDG_CONFIG_HOME", c.config_home);
        env.set("HOME", c.home);
        auto dir = store::identity_dir();
        ASSERT_EQ(dir.is_ok(), c.expected.has_value());
        if (c.expected) EXPECT_EQ(dir.value(), *c.expected);
    }
}

TEST(IdentityStore, CreatesAPrivateKeyOnceAndNeverReplacesIt) {
    TemporaryFolder folder;
    ScopedEnvironment env;
    // The target folder lies two levels below the temporary one and does not exist yet, so create
    // must make the intermediate folders; load fails first because nothing is there.
    env.set("ORVO_IDENTITY_DIR", (folder.path() / "made" / "identity").string());
    EXPECT_FALSE(store::load());

    auto made = store::create("Jane Doe");
    ASSERT_TRUE(made) << made.error();
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() / "made" / "identity" / "ed25519.key").c_str(), &info), 0);
    // The key is readable only by its owner, and the identity folder it creates is mode 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder.path() / "made" / "identity").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto loaded = store::load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->public_key, made->public_key);
    EXPECT_EQ(loaded->name, "Jane Doe");

    // A second create fails even without a name and leaves the first key in place.
    auto again = store::create(std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("exists already"), std::string::npos) << again.error();
    EXPECT_EQ(store::load()->public_key, made->public_key);
    // A name spanning two lines is refused, in a fresh folder so the failure cannot come from an
    // existing key.
    EXPECT_FALSE(store::create_in(folder.path() / "other", std::string("two\nlines")));
}
