/*
 * Tests the command-line sync commands through run_sync_command and command_invite, each against a
 * store in its own folder under a temporary root. The run helper clears both output buffers,
 * builds a CommandContext bound to loopback with a 20 s timeout, and returns the command's exit
 * status, which the tests treat as 0 for success, 1 for bad input and 2 for usage errors. The
 * invite test runs command_invite on a second thread that writes into a LineSink, so the main
 * thread can read the printed invite, run join, and then join the thread before checking both
 * stores.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <fstream>
#include <sstream>
#include <thread>

#include "orvo_ui/persist.h"
#include "orvo_ui/persist/document_id.h"
#include "sync/peer_book.h"
#include "sync/sync_commands.h"

namespace {

using namespace chat::sync;
using orvo_ui::persist::Store;

// An output stream another thread can wait on, line by line.
class LineSink : public std::stringbuf {
public:
    // An ostream reaches this on flush, for example through std::endl, so waiters only see text
    // that has been flushed, copied whole under the mutex.
    int sync() override {
        std::lock_guard lock(m_mutex);
        m_text = str();
        m_changed.notify_all();
        return 0;
    }
    // The text once it holds `lines` complete lines (empty after 30 s).
    std::string wait_lines(size_t lines) {
        std::unique_lock lock(m_mutex);
        // Counts newline characters, so wait_lines(2) is satisfied by "a\nb\n"; after 30 s the
        // text is returned whatever it holds.
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return std::count(m_text.begin(), m_text.end(), '\n') >= long(lines); });
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
};

class SyncCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ORVO_P2P_BIND", "127.0.0.1", 1);
        std::string pattern = (std::filesystem::temp_directory_path() / "orvo-sync-commands-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    Store open(const std::string& name) {
        // Each name gets its own folder under the root, so stores opened under different names
        // never share files.
        auto store = orvo_ui::persist::open_migrating("workspace", m_root / name / "workspace.automerge");
        EXPECT_TRUE(store) << store.error();
        return std::move(store.value());
    }
    CommandContext context(Store& store) {
        CommandContext c{store, m_out, m_err};
        c.timeout = std::chrono::seconds(20);
        c.endpoint.bind_addrs = {"127.0.0.1"};
        return c;
    }
    int run(Store& store, std::vector<std::string> args) {
        // Cleared before each run so that m_out and m_err hold only that command's output.
        m_out.str("");
        m_err.str("");
        CommandContext c = context(store);
        return run_sync_command(c, args);
    }

    std::filesystem::path m_root;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

// Each item is its own root key, so items made apart never conflict.
void put_item(automerge::Document& doc, const std::string& key) {
    ASSERT_TRUE(doc.put(automerge::kRoot, key, automerge::Scalar::str(key)));
    doc.commit();
}

bool has_item(const automerge::Document& doc, const std::string& key) {
    return doc.get(automerge::kRoot, key).has_value();
}

}  // namespace

TEST_F(SyncCommands, SyncServerIsKeptShownClearedAndValidated) {
    Store store = open("a");
    // With no server stored, the command prints the word none.
    EXPECT_EQ(run(store, {"sync-server"}), 0);
    EXPECT_EQ(m_out.str(), "none\n");
    EXPECT_EQ(run(store, {"sync-server", "ws://127.0.0.1:3030"}), 0);
    EXPECT_EQ(run(store, {"sync-server"}), 0);
    EXPECT_EQ(m_out.str(), "ws://127.0.0.1:3030\n");
    EXPECT_EQ(run(store, {"sync-server", "http://example.org"}), 1);
    EXPECT_NE(m_err.str().find("ws://"), std::string::npos);
    EXPECT_EQ(store.metadata(kSyncServerMetadataKey), "ws://127.0.0.1:3030");  // unchanged by the bad one

    CommandContext with_env = context(store);
    with_env.env_server = "ws://127.0.0.1:4000";
    // The environment value wins over the stored 3030 address.
    EXPECT_EQ(effective_server_url(with_env), "ws://127.0.0.1:4000");

    // The word none removes the metadata key rather than storing it.
    EXPECT_EQ(run(store, {"sync-server", "none"}), 0);
    EXPECT_FALSE(store.metadata(kSyncServerMetadataKey));
}

TEST_F(SyncCommands, UsageAndBadInputsFailWithoutTouchingTheStore) {
    Store store = open("a");
    put_item(store.document(), "mine");
    auto heads = store.document().heads();
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Missing arguments and unknown commands give status 2; malformed or unusable arguments give
    // 1.
    const Case cases[] = {
        {{"sync"}, 2},
        {{"frobnicate"}, 2},
        {{"join"}, 2},
        {{"join", "hello"}, 1},
        {{"join", "orvo-chat-invite:AAAA"}, 1},
        {{"join", "automerge:262uvZPFtnACoRf6EjSiTjnTazW7"}, 1},  // no server set
        {{"sync", "--once"}, 1},                                  // nothing to sync with
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(store, c.args), c.status) << c.args.size() << " " << c.args[0];
        EXPECT_FALSE(m_err.str().empty());
    }
    // Unchanged heads show that none of the failing commands wrote to the document.
    EXPECT_EQ(store.document().heads(), heads);
    EXPECT_TRUE(has_item(store.document(), "mine"));
}

TEST_F(SyncCommands, InviteThenJoinAdoptsTheDocumentAndKeepsTheOldOneAsBackup) {
    Store inviter = open("a");
    put_item(inviter.document(), "team");
    std::string id = *inviter.document_id();
    LineSink sink;
    std::ostream invite_out(&sink);
    std::ostringstream invite_err;
    int invite_status = -1;
    // command_invite blocks while it serves, so it runs on its own thread; everything it uses is
    // captured by reference and outlives the thread, which is joined before the checks.
    std::thread serving([&] {
        CommandContext c{inviter, invite_out, invite_err};
        c.timeout = std::chrono::seconds(30);
        c.endpoint.bind_addrs = {"127.0.0.1"};
        invite_status = command_invite(c);
    });
    // The inviter prints two lines: the automerge URL of its document, then the invite text.
    std::string printed = sink.wait_lines(2);
    std::istringstream lines(printed);
    std::string url, invite;
    std::getline(lines, url);
    std::getline(lines, invite);
    EXPECT_EQ(url, "automerge:" + id);

    Store joiner = open("b");
    put_item(joiner.document(), "solo");
    EXPECT_EQ(run(joiner, {"join", invite}), 0) << m_err.str();
    serving.join();
    EXPECT_EQ(invite_status, 0) << invite_err.str();
    EXPECT_EQ(*joiner.document_id(), id);
    EXPECT_TRUE(has_item(joiner.document(), "team"));
    // solo missing means the joiner adopted the inviter's document instead of merging into its
    // own.
    EXPECT_FALSE(has_item(joiner.document(), "solo"));
    // The old document is kept beside the store.
    bool backup_found = false;
    // Each backup-prefixed file overwrites backup_found, so with a single backup file its contents
    // alone decide the result.
    for (const auto& entry : std::filesystem::directory_iterator(m_root / "b")) {
        if (!entry.path().filename().string().starts_with("workspace.backup-")) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        auto old = automerge::Document::load(bytes);
        backup_found = old && has_item(*old, "solo");
    }
    EXPECT_TRUE(backup_found);
    // After the join, each side records the other exactly once.
    EXPECT_EQ(load_peer_book(joiner)->peers.size(), 1u);
    EXPECT_EQ(load_peer_book(inviter)->peers.size(), 1u);
}
