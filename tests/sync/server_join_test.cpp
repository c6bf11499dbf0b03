/*
 * Tests the join command against a fake repo server. Each test gets a fresh store in its own
 * temporary directory, holding one local item. A successful join must switch the store to the
 * server's document and leave the old one in a backup file. A document the server lacks, or a
 * server that never answers, must return 1 with a message and leave the store's id and heads
 * unchanged.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fake_repo_server.h"
#include "orvo_ui/persist.h"
#include "sync/sync_commands.h"

namespace {

using namespace chat::sync;
using sync_test::FakeRepoServer;
using sync_test::FakeSession;
using sync_test::ServerDoc;

const std::string kDocId = "262uvZPFtnACoRf6EjSiTjnTazW7";

void put_item(automerge::Document& doc, const std::string& key) {
    ASSERT_TRUE(doc.put(automerge::kRoot, key, automerge::Scalar::str(key)));
    doc.commit();
}

class ServerJoin : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer, and
        // afterwards pattern holds the unique directory it made.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvo-server-join-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        auto store = orvo_ui::persist::open_migrating("workspace", m_root / "workspace.automerge");
        ASSERT_TRUE(store) << store.error();
        // Held in an optional so TearDown can destroy the store before its directory is removed.
        m_store.emplace(std::move(store.value()));
        put_item(m_store->document(), "solo");
        // Recorded so the failure test can check that the store still names its own document.
        m_own_id = *m_store->document_id();
    }
    void TearDown() override {
        m_store.reset();
        // Errors are ignored so that cleanup never fails a test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    // Passes the server URL as the environment setting would, with a 20 s timeout; returns the
    // command's exit code.
    int join(const std::string& url, const std::string& text) {
        CommandContext context{*m_store, m_out, m_err};
        context.env_server = url;
        context.timeout = std::chrono::seconds(20);
        return command_join(context, text);
    }

    std::filesystem::path m_root;
    std::optional<orvo_ui::persist::Store> m_store;
    std::string m_own_id;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

}  // namespace

TEST_F(ServerJoin, ByUrlAdoptsTheServersDocumentAndKeepsTheOldOneAsBackup) {
    ServerDoc server{kDocId};
    put_item(server.doc, "team");
    FakeRepoServer fake([&](FakeSession& session, int) { serve(session, server); });

    // An exit code other than 0 prints the command's error output.
    ASSERT_EQ(join(fake.url(), "automerge:" + kDocId), 0) << m_err.str();
    EXPECT_EQ(*m_store->document_id(), kDocId);
    EXPECT_TRUE(m_store->document().get(automerge::kRoot, "team"));
    EXPECT_FALSE(m_store->document().get(automerge::kRoot, "solo"));
    EXPECT_NE(m_out.str().find("joined automerge:" + kDocId), std::string::npos);

    bool backup_found = false;
    for (const auto& entry : std::filesystem::directory_iterator(m_root)) {
        if (!entry.path().filename().string().starts_with("workspace.backup-")) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        auto old = automerge::Document::load(bytes);
        backup_found = old && old->get(automerge::kRoot, "solo");
    }
    EXPECT_TRUE(backup_found);
}

TEST_F(ServerJoin, AnUnknownDocumentOrAnUnreachableServerLeavesTheStoreAsItWas) {
    ServerDoc empty{kDocId};
    FakeRepoServer fake([&](FakeSession& session, int) { serve(session, empty); });
    // Taken before the join so an unchanged store can be proved afterwards.
    auto heads = m_store->document().heads();

    // The server document has no items, so the join must fail with exit code 1.
    EXPECT_EQ(join(fake.url(), "automerge:" + kDocId), 1);
    EXPECT_NE(m_err.str().find("has no document"), std::string::npos) << m_err.str();

    // Nothing listens on this port of the fake (it is closed once the fake is gone).
    std::string gone;
    {
        // Destroying the fake closes its port, leaving a URL where nothing answers.
        FakeRepoServer closed([](FakeSession&, int) {});
        gone = closed.url();
    }
    m_err.str("");
    CommandContext context{*m_store, m_out, m_err};
    context.env_server = gone;
    // A short timeout keeps the test quick; the failure must be reported as not finishing in time.
    context.timeout = std::chrono::milliseconds(800);
    EXPECT_EQ(command_join(context, "automerge:" + kDocId), 1);
    EXPECT_NE(m_err.str().find("in time"), std::string::npos) << m_err.str();

    EXPECT_EQ(*m_store->document_id(), m_own_id);
    EXPECT_EQ(m_store->document().heads(), heads);
}
