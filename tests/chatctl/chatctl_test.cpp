/*
 * Runs the orvo-chatctl program as a separate process against a fresh temporary root per test, and
 * checks its exit status, stdout and stderr against the stored workspace. SetUp makes a unique
 * root, and chatctl points the program's data, identity and home paths into that root through the
 * environment. TearDown removes the root. dump parses the program's JSON model, while
 * stored_changes opens the store in this process to count committed changes, which lets tests
 * prove that a refused action commits nothing. Actions are JSON objects keyed by the action name,
 * built by send_message or written inline.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "orvo_ui/persist.h"
#include "records/record_json.h"
#include "run_program.h"

namespace {

using nlohmann::json;

// Names the store's directory inside the data directory, and is also the key passed when the store
// is opened.
constexpr const char* kStoreName = "so.orvo.chat";

// Reads the whole file as bytes; a missing file gives an empty string.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    // Sorted afterwards, so comparisons do not depend on directory order.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class Chatctl : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvo-chatctl-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place; the data directory itself is not created, so tests
        // can check whether the program created it.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_data = m_root / "data";
        m_home = m_root / "home";
        std::filesystem::create_directories(m_home);
    }
    void TearDown() override {
        // The error_code form keeps a failed clean-up from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    ProgramRun chatctl(const std::vector<std::string>& args, const std::filesystem::path& data_dir = {}) {
        // The data directory defaults to m_data; USER, HOME and HOSTNAME are fixed because the
        // seeded local person is expected to be named Amy.
        std::vector<std::string> env = {
            "ORVO_CHAT_DATA=" + (data_dir.empty() ? m_data : data_dir).string(),
            "ORVO_IDENTITY_DIR=" + (m_root / "identity").string(),
            "HOME=" + m_home.string(),
            "USER=amy",
            "HOSTNAME=box",
        };
        // Sanitizer settings are passed through only when set, so the child runs under the same
        // ones.
        for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(passed)) env.push_back(std::string(passed) + "=" + value);
        return run_program(ORVO_CHATCTL_PATH, args, env);
    }

    json dump(const std::filesystem::path& data_dir = {}) {
        ProgramRun run = chatctl({"dump"}, data_dir);
        // A failed dump is recorded, but parsing still runs and throws if stdout is not JSON.
        EXPECT_EQ(run.exit_status, 0) << run.err;
        return json::parse(run.out);
    }

    // The whole action goes to the program as one JSON argument.
    ProgramRun apply(const json& action) { return chatctl({"apply", action.dump()}); }

    // Returns an empty string when no channel is named general.
    std::string general_channel(const json& model) {
        for (const json& channel : model["channels"])
            if (channel["name"] == "general") return channel["id"];
        return {};
    }

    size_t stored_changes() {
        // The store handle is local and is released on return; otherwise the next chatctl run
        // would find the store held, as the lock test shows.
        auto store = orvo_ui::persist::open_migrating(kStoreName, m_data / "workspace.automerge");
        EXPECT_TRUE(store) << store.error();
        // Gives 0 when the store cannot be opened, with the failure already recorded.
        return store ? store->document().changes_info().size() : 0;
    }

    std::filesystem::path m_root, m_data, m_home;
};

json send_message(const std::string& channel, const std::string& id, const std::string& author, const std::string& text,
                  const std::optional<std::string>& parent = std::nullopt) {
    // The timestamp is fixed, and a missing parent becomes JSON null.
    return {{"SendMessage",
             {{"channel", channel},
              {"id", id},
              {"author", author},
              {"ts", 1700000000},
              {"text", text},
              {"parent", parent ? json(*parent) : json(nullptr)},
              {"attachment", nullptr},
              {"mentions", json::array()},
              {"reference", nullptr}}}};
}

}  // namespace

TEST_F(Chatctl, TheFirstCommandSeedsTheStarterWorkspaceForTheLocalUser) {
    json model = dump();
    ASSERT_EQ(model["workspaces"].size(), 1u);
    EXPECT_EQ(model["workspaces"][0]["name"], "My Workspace");
    std::vector<std::string> channels;
    for (const json& channel : model["channels"]) channels.push_back(channel["name"].get<std::string>() + ":" +
                                                                       channel["kind"].get<std::string>());
    EXPECT_NE(std::find(channels.begin(), channels.end(), "general:Text"), channels.end());
    EXPECT_NE(std::find(channels.begin(), channels.end(), "Lounge:Voice"), channels.end());

    std::string me = read_text(m_data / "peer-id");
    // Trailing spaces and newlines are trimmed from the stored peer id.
    me.erase(me.find_last_not_of(" \n") + 1);
    bool found = false;
    for (const json& person : model["people"]) found |= person["id"] == me && person["name"] == "Amy";
    EXPECT_TRUE(found) << model["people"].dump();

    // Seeded once only; everything lives inside the data directory.
    EXPECT_EQ(dump(), model);
    // Nothing is written to HOME and no identity directory appears; only data and home exist under
    // the root.
    EXPECT_EQ(names_in(m_root), (std::vector<std::string>{"data", "home"}));
    EXPECT_TRUE(names_in(m_home).empty());
    // The data directory holds just the peer id and the store's directory.
    EXPECT_EQ(names_in(m_data), (std::vector<std::string>{"peer-id", kStoreName}));
}

TEST_F(Chatctl, ApplyCommitsEachActionAsOneChange) {
    json model = dump();
    std::string general = general_channel(model);
    std::string me = model["people"][0]["id"];
    // The baseline includes whatever changes seeding committed.
    size_t changes = stored_changes();

    ProgramRun sent = apply(send_message(general, "m_root", me, "hello"));
    ASSERT_EQ(sent.exit_status, 0) << sent.err;
    EXPECT_EQ(json::parse(sent.out)["action"], "SendMessage");
    EXPECT_TRUE(json::parse(sent.out)["change"].is_string());
    EXPECT_EQ(stored_changes(), changes + 1);

    ASSERT_EQ(apply(send_message(general, "m_reply", me, "in a thread", "m_root")).exit_status, 0);
    ASSERT_EQ(apply({{"AddReaction", {{"channel", general}, {"msg", "m_root"}, {"emoji", "👍"}, {"user", me}}}}).exit_status, 0);
    json pin = {{"PinMessage", {{"channel", general}, {"msg", "m_root"}, {"pinned", true}}}};
    ASSERT_EQ(apply(pin).exit_status, 0);
    // The reply, the reaction and the pin add three changes to the one from the first message.
    EXPECT_EQ(stored_changes(), changes + 4);
    // Pinning again changes nothing and commits nothing.
    ProgramRun again = apply(pin);
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_TRUE(json::parse(again.out)["change"].is_null());
    EXPECT_EQ(stored_changes(), changes + 4);

    // Messages come back in order: the root, then its reply.
    json messages = dump()["messages"][general];
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["id"], "m_root");
    EXPECT_EQ(messages[0]["text"], "hello");
    EXPECT_EQ(messages[0]["pinned"], true);
    EXPECT_EQ(messages[0]["replies"], json::array({"m_reply"}));
    EXPECT_EQ(messages[0]["reactions"], json::parse(R"([{"emoji":"👍","users":[")" + me + R"("]}])"));
    EXPECT_EQ(messages[1]["parent"], "m_root");
}

TEST_F(Chatctl, RefusedActionsExitOneWithTheReasonAndTouchNothing) {
    json before = dump();
    const std::string general = general_channel(before);
    // The cases below spell out c_general, so the seeded id is checked first.
    ASSERT_EQ(general, "c_general");
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // Covers an unknown channel, a path-like id, an id with an embedded NUL (five bytes through
    // the length constructor), an unknown message, a channel id already taken, and text one byte
    // over 65536.
    const Case cases[] = {
        {{"apply", send_message("c_nope", "m_1", "u_x", "hi").dump()}, "unknown channel c_nope"},
        {{"apply", send_message(general, "../../etc/passwd", "u_x", "hi").dump()}, "invalid message id"},
        {{"apply", send_message(general, std::string("m_a\0b", 5), "u_x", "hi").dump()}, "invalid message id"},
        {{"apply", json{{"PinMessage", {{"channel", general}, {"msg", "m_none"}, {"pinned", true}}}}.dump()},
         "unknown message m_none"},
        {{"apply", json{{"CreateChannel", {{"workspace", "ws_home"}, {"category", ""}, {"id", general},
                                           {"name", "taken"}, {"kind", "Voice"}}}}.dump()},
         "channel c_general already exists"},
        {{"invoke", "chat.channel:c_general", "post", "--value", std::string(65537, 'x')},
         "text longer than 65536 bytes"},
    };
    const size_t changes = stored_changes();
    for (const Case& c : cases) {
        ProgramRun run = chatctl(c.args);
        EXPECT_EQ(run.exit_status, 1) << c.reason;
        // The whole stderr must be exactly one refusal line.
        EXPECT_EQ(run.err, "orvo-chatctl: refused: " + c.reason + "\n");
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    EXPECT_EQ(stored_changes(), changes);
    EXPECT_EQ(dump(), before);
}

TEST_F(Chatctl, BadActionJsonIsRefusedWithTheReadersErrorAndTouchesNothing) {
    for (const char* text : {"{", "{\"SendMessage\":{}}", "{\"Nope\":{}}", "[]", ""}) {
        SCOPED_TRACE(text);
        ProgramRun run = chatctl({"apply", text});
        EXPECT_EQ(run.exit_status, 1);
        // The expected message comes from parsing the same text in this process, so the program
        // must report the reader's error word for word.
        auto read = chat::read_chat_action(text);
        ASSERT_FALSE(read);
        EXPECT_EQ(run.err, "orvo-chatctl: " + read.error() + "\n");
        EXPECT_TRUE(run.out.empty());
    }
    // A failed parse never touches the store, so the data directory is never created.
    EXPECT_FALSE(std::filesystem::exists(m_data));
}

TEST_F(Chatctl, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"frobnicate"}, {"apply"}, {"apply", "{}", "{}"}, {"dump", "extra"}, {"--help"},
    };
    for (const auto& args : cases) {
        ProgramRun run = chatctl(args);
        EXPECT_EQ(run.exit_status, 2) << testing::PrintToString(args);
        EXPECT_NE(run.err.find("usage: orvo-chatctl"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(m_data));
}

TEST_F(Chatctl, RefusesWhileAnotherProcessHoldsTheStore) {
    json before = dump();
    std::string general = general_channel(before);
    {
        // While this handle lives, the store is held by this test process, whose pid the refusal
        // must name.
        auto held = orvo_ui::persist::open_migrating(kStoreName, m_data / "workspace.automerge");
        ASSERT_TRUE(held) << held.error();
        ProgramRun run = apply(send_message(general, "m_1", "u_x", "hello"));
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.err.find("is in use by another process (pid " + std::to_string(::getpid()) + ")"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("nothing was changed"), std::string::npos) << run.err;
        // Reading is refused too while the store is held.
        EXPECT_EQ(chatctl({"dump"}).exit_status, 1);
    }
    // Once the handle goes out of scope, the model is unchanged.
    EXPECT_EQ(dump(), before);
}

TEST_F(Chatctl, ANewStoreImportsTheLegacyWorkspaceFile) {
    json original = dump();
    // The store's files together form one Automerge file of the whole document.
    std::filesystem::path store = m_data / kStoreName;
    // The snapshot followed by the change log makes one file of the whole document, written as the
    // legacy workspace file of a new data directory.
    std::string legacy = read_text(store / "snapshot.automerge") + read_text(store / "changes.log");
    std::filesystem::path other = m_root / "other";
    std::filesystem::create_directories(other);
    { std::ofstream(other / "workspace.automerge", std::ios::binary) << legacy; }

    // With no store yet in `other`, dump builds the store from the legacy file.
    json imported = dump(other);
    EXPECT_EQ(imported["workspaces"], original["workspaces"]);
    EXPECT_EQ(imported["channels"].size(), original["channels"].size());
    // The legacy file is left byte for byte as it was.
    EXPECT_EQ(read_text(other / "workspace.automerge"), legacy);
}

TEST_F(Chatctl, InvokePostOnAFreshDataDirectoryStoresTheMessageForDumpAndSearch) {
    // Posting to a fresh data directory first seeds the workspace, so c_general exists.
    ProgramRun posted = chatctl({"invoke", "chat.channel:c_general", "post", "--value", "hello"});
    ASSERT_EQ(posted.exit_status, 0) << posted.err;
    json answer = json::parse(posted.out);
    EXPECT_EQ(answer["resource"], "chat.channel:c_general");
    EXPECT_EQ(answer["action"], "post");
    EXPECT_TRUE(answer["change"].is_string());

    json model = dump();
    ASSERT_EQ(model["messages"]["c_general"].size(), 1u);
    const json& message = model["messages"]["c_general"][0];
    EXPECT_EQ(message["text"], "hello");
    std::string me = read_text(m_data / "peer-id");
    me.erase(me.find_last_not_of(" \n") + 1);
    EXPECT_EQ(message["author"], me);

    ProgramRun found = chatctl({"search", "hello"});
    ASSERT_EQ(found.exit_status, 0) << found.err;
    // A single hit, keyed by the new message's id.
    EXPECT_EQ(json::parse(found.out), json::parse(R"([{"title":"hello","section":"Messages","key":"chat.message:)" +
                                                  message["id"].get<std::string>() + R"("}])"));
    // A word prefix and a fragment inside the word find it too; case does not matter.
    for (const char* query : {"HEL", "ell"}) {
        ProgramRun run = chatctl({"search", query});
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(json::parse(run.out).size(), 1u) << query;
    }
}

TEST_F(Chatctl, ResourcesListTheTreeWithActionsAndParameters) {
    ProgramRun run = chatctl({"resources"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    json tree = json::parse(run.out);
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree[0]["id"], "chat.workspace:ws_home");
    EXPECT_EQ(tree.back()["id"], "chat.people");
    json general;
    // Walks each resource's children recursively, so the channel is found at any depth.
    std::function<void(const json&)> find = [&](const json& resources) {
        for (const json& r : resources) {
            if (r["id"] == "chat.channel:c_general") general = r;
            find(r["children"]);
        }
    };
    find(tree);
    ASSERT_FALSE(general.is_null());
    bool post_found = false;
    for (const json& action : general["actions"]) {
        if (action["id"] != "post") continue;
        post_found = true;
        EXPECT_EQ(action["parameter"], json::parse(R"({"name":"value","label":"Message","placeholder":"type a message…"})"));
        EXPECT_EQ(action["destructive"], false);
    }
    EXPECT_TRUE(post_found) << general.dump();
}

TEST_F(Chatctl, InvokeErrorsLeaveTheStoreAsItWas) {
    json before = dump();
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Covers an unknown resource of a known kind, an unknown kind, an unknown action, a view
    // action, an effect action through a symlink (stderr shows the resolved target, then the
    // refusal on a second line), a missing file, and a directory.
    const Case cases[] = {
        {{"invoke", "chat.channel:c_nope", "post", "--value", "x"}, "unknown resource chat.channel:c_nope"},
        {{"invoke", "chat.nothing:1", "open"}, "unknown resource chat.nothing:1"},
        {{"invoke", "chat.channel:c_general", "fly"}, "unknown action fly of chat.channel:c_general"},
        {{"invoke", "chat.channel:c_general", "open"},
         "\"Open conversation\" is a view operation and needs the chat window, which is not running"},
        {{"invoke", "chat.channel:c_general", "attach", "--value", (m_root / "link").string()},
         "attaching " + (m_root / "notes.txt").string() +
             "\norvo-chatctl: \"Attach file\" is an effect operation and needs the chat window, which is not running"},
        {{"invoke", "chat.channel:c_general", "attach", "--value", (m_root / "missing").string()},
         "cannot attach " + (m_root / "missing").string() + ": No such file or directory"},
        {{"invoke", "chat.channel:c_general", "attach", "--value", m_home.string()},
         "cannot attach " + m_home.string() + ": not a regular file"},
    };
    // Created after the cases are built, which hold only path strings.
    std::ofstream(m_root / "notes.txt") << "notes";
    // A relative link, resolved inside m_root to notes.txt.
    std::filesystem::create_symlink("notes.txt", m_root / "link");
    const size_t changes = stored_changes();
    for (const Case& c : cases) {
        ProgramRun run = chatctl(c.args);
        EXPECT_EQ(run.exit_status, 1) << testing::PrintToString(c.args);
        EXPECT_EQ(run.err, "orvo-chatctl: " + c.error + "\n");
        EXPECT_TRUE(run.out.empty());
    }
    EXPECT_EQ(stored_changes(), changes);
    EXPECT_EQ(dump(), before);
}
