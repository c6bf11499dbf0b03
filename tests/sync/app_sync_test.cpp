// The window's sync through ChatApp without a window: a sync link against a loopback sync
// server, and the quick switcher's commands that share, join and configure.

#include "../app/app_fixture.h"

#include <future>

#include <orvo_ui/clipboard.h>
#include <orvo_ui/persist/document_id.h>

#include "private_bus.h"
#include "actions/bus/bus_client.h"
#include "app/quick_switcher.h"
#include "app/teammate_sync.h"
#include "doc/apply_chat_action.h"
#include "doc/seeds.h"
#include "hub_server.h"
#include "sync/invite.h"
#include "sync/sync_commands.h"

namespace chat::testing {
namespace {

using namespace std::chrono_literals;
using sync_test::HubServer;

// Builds a SendMessage as if a teammate wrote it: its id is "m_" plus `id_hex`, its author is
// kDemoPersonId and its time is fixed; the tests pass a different 32-digit suffix each time, so
// each message has an id of its own.
ChatAction remote_message(const std::string& channel, const std::string& id_hex, const std::string& text) {
    return ChatAction{ChatAction::SendMessage{channel, "m_" + id_hex, std::string(kDemoPersonId), 1782477700, text}};
}

// An exact match on the whole text; an empty list gives false.
bool has_text(const std::vector<Message>& messages, const std::string& text) {
    for (const Message& m : messages)
        if (m.text == text) return true;
    return false;
}

class AppSync : public AppFixture {
protected:
    // Empty on purpose: each test opens its own ChatApp, with sync through open_syncing or without
    // it through open_app.
    void SetUp() override {}

    // A ChatApp that syncs with `server_url` (none: sync runs without a server).
    void open_syncing(const std::string& server_url) {
        ::setenv("ORVO_P2P_BIND", "127.0.0.1", 1);
        auto app = std::make_unique<ChatApp>();
        TeammateSyncOptions options;
        options.env_server = server_url;
        options.endpoint.bind_addrs = {"127.0.0.1"};
        options.server_backoff_min = 20ms;
        options.server_backoff_max = 200ms;
        options.join_timeout = 20s;
        app->enable_sync(options);
        open_app(std::move(app));
    }

    // Runs one frame, then checks `done`, 5 ms apart; false once the deadline passes without
    // `done` holding after a frame.
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Copies the server's heads for document `id` out of the with_document callback, so a test can
    // compare them with doc().heads().
    std::vector<automerge::ChangeHash> server_heads(HubServer& hub, const std::string& id) {
        std::vector<automerge::ChangeHash> heads;
        hub.with_document(id, [&](automerge::Document& d) { heads = d.heads(); });
        return heads;
    }

    QuickSwitcher& switcher() { return m_app->quick_switcher(); }
    // Ctrl+K, the query, Down to the result titled `title`, Enter.
    void run_from_switcher(const std::string& query, const std::string& title) {
        press_key(orvo_ui::letter_key('K'), orvo_ui::kModCtrl);
        type(query);
        // Counts the result rows above the one titled `title`, each being one Down press; rows
        // without a result are not counted. With results "A", "B" and then the title, downs is 2.
        int downs = 0;
        bool found = false;
        for (const auto& row : switcher().search().rows()) {
            if (!row.result) continue;
            if (switcher().search().results()[*row.result].result.title == title) {
                found = true;
                break;
            }
            ++downs;
        }
        // An ASSERT in a helper returns from the helper only; the calling test goes on and fails
        // at its own checks.
        ASSERT_TRUE(found) << title;
        for (int i = 0; i < downs; ++i) press_key(orvo_ui::Key::Down);
        press_key(orvo_ui::Key::Enter);
    }
};

TEST_F(AppSync, MessagesTravelBothWaysThroughTheServerAndRemoteOnesShowAfterUpdates) {
    HubServer hub;
    open_syncing(hub.url());
    const std::string id = *m_store->document_id();
    // Waits until the server holds exactly the window's heads, so the window's first upload is
    // done before the server's copy is changed.
    ASSERT_TRUE(frames_until([&] { return server_heads(hub, id) == doc().heads(); }));

    // The change is made on the server's copy, as a teammate's would be, and must reach the
    // window's store.
    hub.with_document(id, [](automerge::Document& d) {
        apply_chat_action(d, remote_message("c_general", "0123456789abcdef0123456789abcd01", "from a teammate"));
    });
    ASSERT_TRUE(frames_until([&] { return has_text(messages("c_general"), "from a teammate"); }));
    // The read model the views paint from has it too, and the store kept it.
    operate(ChatOperation{ChatOperation::OpenChannel{"ws_acme", "c_general"}});
    // After opening c_general and one frame, the check looks at model().messages, what the views
    // paint from, and not only at the store.
    frame();
    EXPECT_TRUE(has_text(m_app->model().messages, "from a teammate"));

    // The other way round: a message dispatched in the window must turn up in the server's copy.
    ASSERT_TRUE(m_app->dispatch(remote_message("c_general", "0123456789abcdef0123456789abcd02", "from this window")));
    ASSERT_TRUE(frames_until([&] {
        bool found = false;
        hub.with_document(id, [&](automerge::Document& d) { found = has_text(read_messages(d, "c_general"), "from this window"); });
        return found;
    }));
    // server_in_sync may already hold; otherwise it gets another 20 s of frames.
    EXPECT_TRUE(m_app->teammate_sync()->server_in_sync() || frames_until([&] { return m_app->teammate_sync()->server_in_sync(); }));
}

TEST_F(AppSync, JoinFromTheSwitcherAdoptsTheServersWorkspaceAndKeepsTheLocalOneAside) {
    HubServer hub;
    // A teammate's workspace on the server.
    automerge::Document theirs;
    // A separate workspace with the demo seed plus one message of its own, put on the hub under a
    // fresh id.
    seed_demo(theirs);
    apply_chat_action(theirs, remote_message("c_general", "0123456789abcdef0123456789abcd03", "their workspace"));
    const std::string their_id = orvo_ui::persist::new_document_id();
    hub.with_document(their_id, [&](automerge::Document& d) { ASSERT_TRUE(d.merge(theirs)); });

    open_syncing(hub.url());
    const std::string own_id = *m_store->document_id();
    // The window starts on its own document, so a join shows as m_store->document_id() turning
    // into their_id.
    ASSERT_NE(own_id, their_id);
    run_from_switcher("join", "Join workspace…");
    ASSERT_EQ(switcher().mode(), QuickSwitcher::Mode::Join);
    type(orvo_ui::persist::document_url(their_id));
    press_key(orvo_ui::Key::Enter);
    EXPECT_TRUE(m_app->teammate_sync()->joining()) << switcher().message();

    // The store must move to their document; the status text is printed when it does not.
    ASSERT_TRUE(frames_until([&] { return *m_store->document_id() == their_id; })) << m_app->teammate_sync()->status_text();
    EXPECT_TRUE(has_text(messages("c_general"), "their workspace"));
    // Their whole history is here (the window may have added its own changes since, e.g. read marks).
    automerge::Document copy = doc().fork();
    ASSERT_TRUE(copy.merge(theirs));
    EXPECT_EQ(copy.heads(), doc().heads());
    // The local workspace is kept aside: the status says "kept in" and a name with ".backup-" sits
    // beside the store's directory.
    EXPECT_NE(m_app->teammate_sync()->status_text().find("kept in"), std::string::npos) << m_app->teammate_sync()->status_text();
    bool backup = false;
    for (const auto& entry : std::filesystem::directory_iterator(m_store->directory().parent_path()))
        backup |= entry.path().filename().string().find(".backup-") != std::string::npos;
    EXPECT_TRUE(backup);

    // From now on the window syncs the joined workspace.
    hub.with_document(their_id, [](automerge::Document& d) {
        // A change made on the server after the join reaches the window, so it now syncs their_id.
        apply_chat_action(d, remote_message("c_general", "0123456789abcdef0123456789abcd04", "after the join"));
    });
    ASSERT_TRUE(frames_until([&] { return has_text(messages("c_general"), "after the join"); }));
    // The switcher is still open after the join; Escape closes it.
    press_key(orvo_ui::Key::Escape);
    EXPECT_FALSE(switcher().is_open());
}

TEST_F(AppSync, JoinRefusesWhatIsNeitherAnInviteNorALinkAndAnUnknownWorkspaceChangesNothing) {
    HubServer hub;
    open_syncing(hub.url());
    const std::string own_id = *m_store->document_id();
    const auto own_heads = doc().heads();
    run_from_switcher("join", "Join workspace…");
    // Neither an invite nor a link: the switcher shows an error and no join starts.
    type("hello there");
    press_key(orvo_ui::Key::Enter);
    EXPECT_TRUE(switcher().message_is_error());
    EXPECT_FALSE(m_app->teammate_sync()->joining());

    // A well-formed link to a fresh id the hub has never had: the join starts, ends with "has no
    // workspace", and the store keeps its id and heads.
    switcher().field_mut().set_text(orvo_ui::persist::document_url(orvo_ui::persist::new_document_id()));
    press_key(orvo_ui::Key::Enter);
    ASSERT_TRUE(m_app->teammate_sync()->joining());
    ASSERT_TRUE(frames_until([&] { return !m_app->teammate_sync()->joining(); }));
    EXPECT_NE(m_app->teammate_sync()->status_text().find("has no workspace"), std::string::npos)
        << m_app->teammate_sync()->status_text();
    EXPECT_EQ(*m_store->document_id(), own_id);
    EXPECT_EQ(doc().heads(), own_heads);
}

TEST_F(AppSync, InviteShowsTheLinkAndAnInviteAndCopiesThem) {
    // No server is needed to build an invite.
    open_syncing("");
    run_from_switcher("invite", "Invite people…");
    ASSERT_EQ(switcher().mode(), QuickSwitcher::Mode::Invite);
    ASSERT_FALSE(switcher().message_is_error()) << switcher().message();
    const std::string shown = switcher().message();
    const std::string url = orvo_ui::persist::document_url(*m_store->document_id());
    // The message is the document URL, a newline, then an invite that parses and names the store's
    // document; all of it is on the clipboard.
    ASSERT_TRUE(shown.starts_with(url + "\n")) << shown;
    auto invite = sync::parse_invite(shown.substr(url.size() + 1));
    ASSERT_TRUE(invite) << invite.error();
    EXPECT_EQ(invite->document_id, *m_store->document_id());
    EXPECT_EQ(orvo_ui::clipboard::get_text(), shown);
    press_key(orvo_ui::Key::Enter);
    EXPECT_FALSE(switcher().is_open());
}

TEST_F(AppSync, SyncServerCommandSetsAndClearsTheStoredUrl) {
    open_syncing("");
    struct Case {
        std::string typed;
        std::optional<std::string> stored;  // after the command
        bool error;
    };
    // The cases run in order and depend on one another: the refused http URL leaves the ws URL
    // from the case before it stored, and the empty text then clears the URL, leaving no metadata
    // and an empty server_url.
    const Case cases[] = {
        {"ws://127.0.0.1:3030", "ws://127.0.0.1:3030", false},
        {"http://127.0.0.1:3030", "ws://127.0.0.1:3030", true},  // refused: the previous one stays
        {"wss://127.0.0.1:8443/sync", "wss://127.0.0.1:8443/sync", false},
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        run_from_switcher("sync server", "Sync server…");
        ASSERT_EQ(switcher().mode(), QuickSwitcher::Mode::Server) << c.typed;
        // The field opens with the stored URL, or empty when none is stored.
        EXPECT_EQ(switcher().field().text(), m_store->metadata(sync::kSyncServerMetadataKey).value_or("")) << c.typed;
        switcher().field_mut().set_text(c.typed);
        press_key(orvo_ui::Key::Enter);
        EXPECT_EQ(switcher().message_is_error(), c.error) << c.typed << ": " << switcher().message();
        EXPECT_EQ(m_store->metadata(sync::kSyncServerMetadataKey), c.stored) << c.typed;
        EXPECT_EQ(m_app->teammate_sync()->server_url(), c.stored.value_or("")) << c.typed;
        press_key(orvo_ui::Key::Escape);
        EXPECT_FALSE(switcher().is_open());
    }
}

TEST_F(AppSync, SwitcherResultsRunThroughTheOperationHandlerAndKeysReturnToTheComposerAfterEscape) {
    open_syncing("");
    // Choosing a channel result leaves the switcher closed with ws_orvo and c_kernel selected.
    run_from_switcher("kernel", "#kernel");
    EXPECT_FALSE(switcher().is_open());
    EXPECT_EQ(nav().selected_workspace, "ws_orvo");
    EXPECT_EQ(nav().selected_channel, "c_kernel");

    // While open, typing goes to the query, not the composer; after Escape it goes to the composer.
    const std::string before = m_app->state().input.composer.text();
    press_key(orvo_ui::letter_key('K'), orvo_ui::kModCtrl);
    type("abc");
    EXPECT_EQ(switcher().search().query(), "abc");
    EXPECT_EQ(m_app->state().input.composer.text(), before);
    press_key(orvo_ui::Key::Escape);
    EXPECT_FALSE(switcher().is_open());
    type("x");
    EXPECT_EQ(m_app->state().input.composer.text(), before + "x");
}

TEST_F(AppSync, WithoutSyncTheSwitcherOffersNoSharingCommands) {
    // A ChatApp without enable_sync: no result falls in the "Commands" section and there is no
    // teammate sync.
    open_app(std::make_unique<ChatApp>());
    press_key(orvo_ui::letter_key('K'), orvo_ui::kModCtrl);
    type("invite");
    for (const auto& hit : switcher().search().results()) EXPECT_NE(hit.result.section, "Commands");
    EXPECT_EQ(m_app->teammate_sync(), nullptr);
}

// orvo-chatctl's invite and sync-server reach a window's sync through the session bus.
class AppSyncBus : public AppSync {
protected:
    void SetUp() override {
        // Skips the test when the private bus could not start; otherwise points
        // DBUS_SESSION_BUS_ADDRESS at it for the bus calls that follow, and TearDown unsets it.
        if (m_bus.address().empty()) GTEST_SKIP() << "no private session bus: " << m_bus.error();
        setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().c_str(), 1);
    }
    void TearDown() override { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    // The client call runs on another thread while this thread keeps running frames every 5 ms, so
    // the window keeps running while the client waits for its answer.
    orvo_ui::Result<std::string> call(const AutomationRequest& request) {
        auto answer = std::async(std::launch::async, [&]() -> orvo_ui::Result<std::string> {
            // A failed search and a search that finds no instance both come back as a failure.
            auto client = BusClient::find(m_dir.path());
            if (!client) return orvo_ui::Result<std::string>::failure(client.error());
            if (!client.value()) return orvo_ui::Result<std::string>::failure("no instance found");
            return client.value()->call(request);
        });
        while (answer.wait_for(5ms) != std::future_status::ready) frame();
        return answer.get();
    }

    PrivateBus m_bus;
};

TEST_F(AppSyncBus, InviteAndSyncServerAreAnsweredByTheWindowsSync) {
    open_syncing("");
    ASSERT_TRUE(m_app->serve_bus(m_dir.path()));
    auto invite = call(AutomationRequest::invite());
    ASSERT_TRUE(invite) << invite.error();
    const std::string url = orvo_ui::persist::document_url(*m_store->document_id());
    ASSERT_TRUE(invite->starts_with(url + "\n")) << *invite;
    EXPECT_TRUE(sync::parse_invite(invite->substr(url.size() + 1)));

    // Setting a URL stores it; a request with no URL returns the stored one; an ftp URL is
    // refused; "none" clears the stored URL.
    auto set = call(AutomationRequest::sync_server("ws://127.0.0.1:3030"));
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(m_store->metadata(sync::kSyncServerMetadataKey), "ws://127.0.0.1:3030");
    auto shown = call(AutomationRequest::sync_server(std::nullopt));
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(*shown, "ws://127.0.0.1:3030");
    auto bad = call(AutomationRequest::sync_server("ftp://127.0.0.1"));
    EXPECT_FALSE(bad);
    auto cleared = call(AutomationRequest::sync_server("none"));
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_FALSE(m_store->metadata(sync::kSyncServerMetadataKey));
}

}  // namespace
}  // namespace chat::testing
