/*
 * Tests how chat::resolve_local_identity picks the local user id, display name, initials and hash,
 * falling back from the identity key to a stored peer id to the login and host names, and how
 * display_name_from_environment turns a login name into a display name. The
 * LocalIdentityResolution fixture lays out an identity folder and a data folder inside a fresh
 * TemporaryFolder, points ORVO_IDENTITY_DIR and ORVO_CHAT_DATA at them and sets the login and host
 * variables before resolving. Every resolve call sets all five variables, unsetting the absent
 * ones, so no case sees another's values.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "actions/local_identity.h"
#include "content_test_support.h"

namespace {

// A seed whose Ed25519 public key begins with the bytes 0x01 0xab.
constexpr const char* kSeed01ab = "38bd000000000000000000000000000000000000000000000000000000000042";
// A marker in the expected table rather than an id: it asks for a random id that must also be
// stored in peer-id.
constexpr const char* kFresh = "fresh";  // "u_" and a new UUID's 32 hex digits

// Each nullopt field leaves its file unwritten or its variable unset; identity writes the key file
// with key_mode.
struct Situation {
    std::optional<std::string> identity_name{};  // written as "name" beside the key
    bool identity = false;
    // The default 0600 is accepted by the store; 0644 makes it refuse the key.
    int key_mode = 0600;
    std::optional<std::string> peer_id{};  // content of "peer-id"
    // false puts the data folder below a regular file, so nothing can be created or written there.
    bool data_dir_writable = true;
    std::optional<std::string> user{}, username{}, hostname{};
};

struct Expected {
    std::string user_id;
    std::string display_name;
    // nullopt where the id is random; the hash must then equal fnv1a_64 of the id.
    std::optional<uint64_t> hash;
};

struct Case {
    const char* name;
    Situation setup;
    Expected expected;
};

class LocalIdentityResolution : public ::testing::Test {
protected:
    // Assigning m_root removes the previous case's folder once the new one exists; m_data must
    // track the folder actually used, because the test reads peer-id through it.
    chat::LocalIdentity resolve(const Situation& situation) {
        m_root = std::make_unique<TemporaryFolder>();
        m_data = m_root->path() / "data";
        std::filesystem::path identity_dir = m_root->path() / "identity";
        if (situation.identity) write_text(identity_dir / "ed25519.key", kSeed01ab, situation.key_mode);
        if (situation.identity_name) write_text(identity_dir / "name", *situation.identity_name);
        // peer-id is written before the unwritable switch below, so it lands in the data folder
        // that is then abandoned.
        if (situation.peer_id) write_text(m_data / "peer-id", *situation.peer_id, 0644);
        if (!situation.data_dir_writable) {
            write_text(m_root->path() / "a-file", "");
            // Creating anything under a regular file fails, which is how the data folder is made
            // unwritable.
            m_data = m_root->path() / "a-file" / "data";
        }
        m_env.set("ORVO_IDENTITY_DIR", identity_dir.string());
        m_env.set("ORVO_CHAT_DATA", m_data.string());
        m_env.set("USER", situation.user);
        m_env.set("USERNAME", situation.username);
        m_env.set("HOSTNAME", situation.hostname);
        return chat::resolve_local_identity();
    }

    ScopedEnvironment m_env;
    std::unique_ptr<TemporaryFolder> m_root;
    std::filesystem::path m_data;
};

// The three key cases share one id and hash, so the name file and the login do not change them;
// that id starts with the 01ab that kSeed01ab's key begins with. A key mode of 0644 falls back to
// the peer id, trimmed of white space. With peer-id absent or blank a fresh id is made; when the
// data folder is unwritable the id comes from login and host, and different logins give different
// ids. An empty USER is not skipped for USERNAME: the display name becomes You.
const Case kCases[] = {
    {"identity with a name",
     {.identity_name = "  Jane Doe \n", .identity = true, .peer_id = "u_abc", .user = "amy", .hostname = "box"},
     {"u_01abf499d7cdd27d", "Jane Doe", 0xfdefeebb741dfc8aull}},
    {"identity without a name",
     {.identity = true, .user = "amy", .hostname = "box"},
     {"u_01abf499d7cdd27d", "Amy", 0xfdefeebb741dfc8aull}},
    {"identity with a blank name",
     {.identity_name = " \t\n", .identity = true, .user = "jane.doe"},
     {"u_01abf499d7cdd27d", "Jane Doe", 0xfdefeebb741dfc8aull}},
    {"a key file others may read is not used",
     {.identity = true, .key_mode = 0644, .peer_id = "u_abc", .user = "amy"},
     {"u_abc", "Amy", 0x485e19ddaae60533ull}},
    {"stored peer id",
     {.peer_id = "  u_abc \n", .user = "amy", .hostname = "box"},
     {"u_abc", "Amy", 0x485e19ddaae60533ull}},
    {"no peer id yet", {.user = "amy", .hostname = "box"}, {kFresh, "Amy", std::nullopt}},
    {"blank peer-id file", {.peer_id = " \n", .user = "amy", .hostname = "box"}, {kFresh, "Amy", std::nullopt}},
    {"unwritable data directory",
     {.data_dir_writable = false, .user = "amy", .hostname = "box"},
     {"u_4278acd8201ec2a7", "Amy", 0x5a584d2d07dc64e9ull}},
    {"USERNAME when USER is unset",
     {.data_dir_writable = false, .username = "bob", .hostname = "box"},
     {"u_dc7d5ab34c278755", "Bob", 0x9174d323b149427full}},
    {"USER set but empty",
     {.data_dir_writable = false, .user = "", .username = "bob", .hostname = "box"},
     {"u_78c91096f75ae920", "You", 0x1461e610b7fc7e5dull}},
};

// "u_" and the 32 lower-case hex digits of a new UUID.
bool is_fresh_id(const std::string& id) {
    // 34 is the two-char prefix plus 32 digits; upper-case digits or dashes fail the check.
    return id.size() == 34 && id.rfind("u_", 0) == 0 &&
           id.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
}

// Returns the file's text without surrounding spaces, tabs, CR and LF; a missing or all-blank file
// gives an empty string.
std::string trimmed_file(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    size_t begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    // The length is last minus begin plus one: " box\n" gives begin 1 and last 3, so "box".
    return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

}  // namespace

TEST_F(LocalIdentityResolution, FallsBackFromLibraryToPeerIdToLoginAndHost) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        chat::LocalIdentity identity = resolve(c.setup);
        EXPECT_EQ(identity.display_name, c.expected.display_name);
        EXPECT_FALSE(identity.initials.empty());
        if (c.expected.hash) {
            EXPECT_EQ(identity.hash, *c.expected.hash);
        } else {
            // A random id can only be checked for consistency: the hash must be fnv1a_64 of
            // whatever id came out.
            EXPECT_EQ(identity.hash, chat::fnv1a_64(identity.user_id));
        }
        if (c.expected.user_id == kFresh) {
            EXPECT_TRUE(is_fresh_id(identity.user_id)) << identity.user_id;
            // Kept for the next run.
            EXPECT_EQ(read_text(m_data / "peer-id"), identity.user_id + "\n");
            // Resolving again in the same setup reads the stored id back instead of making a new
            // one.
            EXPECT_EQ(chat::resolve_local_identity().user_id, identity.user_id);
        } else {
            EXPECT_EQ(identity.user_id, c.expected.user_id);
        }
    }
}

TEST_F(LocalIdentityResolution, InitialsComeFromTheDisplayName) {
    struct InitialsCase {
        Situation situation;
        const char* initials;
    };
    // In these cases the initials are the upper-cased first letters of two words, or the first two
    // letters of a one-word name: Amy gives AM, You gives YO.
    const InitialsCase cases[] = {
        {{.identity_name = "Jane Doe", .identity = true}, "JD"},
        {{.user = "amy"}, "AM"},
        {{}, "YO"},  // no login name: "You"
    };
    for (const InitialsCase& c : cases) EXPECT_EQ(resolve(c.situation).initials, c.initials);
}

TEST_F(LocalIdentityResolution, AnEmptyHostNameIsReadFromEtcHostname) {
    // Resolving with HOSTNAME set but empty must give the same id as resolving with the name read
    // from /etc/hostname, showing the empty variable is replaced by the file's trimmed content.
    std::string etc_hostname = trimmed_file("/etc/hostname");
    chat::LocalIdentity from_file = resolve({.data_dir_writable = false, .user = "amy", .hostname = ""});
    if (etc_hostname.empty()) {
        // Neither a user nor a host: a fresh random id.
        chat::LocalIdentity anonymous = resolve({.data_dir_writable = false, .user = "", .hostname = ""});
        EXPECT_TRUE(is_fresh_id(anonymous.user_id)) << anonymous.user_id;
        GTEST_SKIP() << "/etc/hostname is empty here";
    }
    chat::LocalIdentity named = resolve({.data_dir_writable = false, .user = "amy", .hostname = etc_hostname});
    EXPECT_EQ(from_file.user_id, named.user_id);
}

TEST(LocalIdentityDisplayName, IsMadeFromTheLoginName) {
    struct Case {
        std::optional<std::string> user, username;
        const char* expected;
    };
    // Dots, dashes and underscores split words and runs of them collapse, white space around the
    // name is trimmed, each word's first letter is upper-cased with the rest kept as typed
    // (mcDonald becomes McDonald), and a name with no words left becomes You. USERNAME is read
    // only when USER is unset, not when it is empty.
    const Case cases[] = {
        {"jane.doe", std::nullopt, "Jane Doe"},
        {"mary-ann_o.neil", std::nullopt, "Mary Ann O Neil"},
        {"  amy \n", "bob", "Amy"},
        {std::nullopt, "bob", "Bob"},
        {std::nullopt, std::nullopt, "You"},
        {"", "bob", "You"},
        {"..__--", std::nullopt, "You"},
        {"a..b", std::nullopt, "A B"},
        {"mcDonald", std::nullopt, "McDonald"},
        {"\xC3\xA9va.\xC3\xB8stergaard", std::nullopt, "\xC3\x89va \xC3\x98stergaard"},
    };
    for (const Case& c : cases) {
        // The trace labels unset variables "(unset)" so an unset variable is not mistaken for an
        // empty one.
        SCOPED_TRACE(c.user.value_or("(unset)") + " / " + c.username.value_or("(unset)"));
        ScopedEnvironment env;
        env.set("USER", c.user);
        env.set("USERNAME", c.username);
        EXPECT_EQ(chat::display_name_from_environment(), c.expected);
    }
}
