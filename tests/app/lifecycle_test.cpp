// Construction, the per-frame update and the store: live start, shot instances, read marks,
// persistence of every change, and attachment import results arriving late.

#include "app_fixture.h"

#include <fstream>
#include <thread>

#include <orvo_content/blobstore.h>
#include <orvo_content/fs_blob_store.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/theme.h>

#include "doc/document_writes.h"
#include "call/media_service.h"
#include "doc/new_id.h"
#include "doc/read_ahead.h"
#include "app/launch_setup.h"

namespace chat::testing {
namespace {

// Lists the workspace ids in the order the app's model holds them.
std::vector<std::string> workspace_ids(const ChatApp& app) {
    std::vector<std::string> ids;
    for (const Workspace& w : app.model().workspaces) ids.push_back(w.id);
    return ids;
}

class LifecycleTest : public AppFixture {};

class LiveAppTest : public AppFixture {
protected:
    // AppFixture::SetUp is not called here; the test opens a live instance instead.
    void SetUp() override { open_app(ChatApp::create_live()); }
};

TEST_F(LiveAppTest, LiveStartOpensTheUsersOwnWorkspaceWithoutAThread) {
    const ChatApp& app = *m_app;
    EXPECT_TRUE(app.is_live());
    EXPECT_EQ(workspace_ids(app), std::vector<std::string>{"ws_home"});
    EXPECT_EQ(nav().selected_workspace, "ws_home");
    EXPECT_EQ(nav().sidebar_workspace, "ws_home");
    EXPECT_FALSE(nav().open_thread);
    ASSERT_EQ(app.model().people.size(), 1u);
    EXPECT_EQ(app.model().people[0].id, app.local_user().user_id);
    EXPECT_EQ(app.model().people[0].name, app.local_user().display_name);
    // The live user gets its own id, not the "u_me" of the demonstration data.
    EXPECT_NE(app.local_user().user_id, "u_me");
    // Until the live services start, the call layer uses the loopback endpoint.
    EXPECT_TRUE(app.call().media()->is_loopback());
    EXPECT_EQ(app.call().media()->local_ticket(), "sim://local");
}

// The peer media endpoint and the session-bus object wait for the first painted frame, unless a
// call is joined before it: the call must publish the peer ticket, not the loopback one.
TEST_F(LiveAppTest, LiveServicesStartAfterTheFirstPaintedFrameOrOnJoiningACall) {
    orvo_ui::Scene scene;
    orvo_ui::Theme theme = orvo_ui::Theme::dark();
    auto paint = [&] {
        orvo_ui::PaintContext ctx{scene, m_text, theme, m_monotonic, {1280, 800}, 1.0};
        m_app->paint(ctx);
    };
    EXPECT_TRUE(m_app->live_services_pending());
    frame();
    EXPECT_TRUE(m_app->live_services_pending()) << "nothing painted yet";
    paint();
    EXPECT_TRUE(m_app->take_repaint_request()) << "the first frame asks for the next one";
    EXPECT_TRUE(m_app->live_services_pending());
    // Services start on the first frame after a painted one, not during the paint itself.
    frame();
    EXPECT_FALSE(m_app->live_services_pending());

    open_app(ChatApp::create_live());
    ASSERT_TRUE(m_app->live_services_pending());
    // Joining before any paint starts the services at once, so the call publishes the peer ticket.
    m_app->join_call("c_lounge");
    EXPECT_FALSE(m_app->live_services_pending());
    EXPECT_TRUE(m_app->call().local().in_call);
}

TEST_F(LiveAppTest, TheConversationReadAheadAtOpeningIsTheOneTheWindowOpens) {
    orvo_ui::Scene scene;
    orvo_ui::Theme theme = orvo_ui::Theme::dark();
    orvo_ui::PaintContext ctx{scene, m_text, theme, m_monotonic, {1280, 800}, 1.0};
    // The paint decides which conversation the window opens, and the read-ahead has to target that
    // same one.
    m_app->paint(ctx);
    const std::string opened = nav().selected_channel;
    ASSERT_FALSE(opened.empty());
    read_ahead_first_conversation(doc());
    EXPECT_TRUE(take_read_ahead(doc(), opened).has_value());
}

TEST_F(LiveAppTest, PersonUpkeepRestoresTheLocalPersonAndWritesNothingWhenCurrent) {
    const std::string me = m_app->local_user().user_id;
    const auto heads = doc().heads();
    frame();
    // With the local person already current, a frame adds no change to the document.
    EXPECT_EQ(doc().heads(), heads);
    // The local person is overwritten with another name and status; the next frame must restore
    // both.
    upsert_person(doc(), PersonFields{me, "Someone Else", "SE", 0, PersonStatus::Offline});
    doc().commit();
    frame();
    const std::vector<Person> people = list_people(doc());
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0].name, m_app->local_user().display_name);
    EXPECT_EQ(people[0].status, PersonStatus::Online);
}

TEST_F(LifecycleTest, ShotInstancesNeverCreateTheStarterWorkspace) {
    EXPECT_FALSE(m_app->is_live());
    EXPECT_EQ(workspace_ids(*m_app), (std::vector<std::string>{"ws_acme", "ws_orvo", "ws_jam"}));
    EXPECT_EQ(nav().selected_channel, "c_crit");
    EXPECT_EQ(nav().open_thread, "m_concept");

    // The starter scene seeds only the starter content, for the default local person.
    auto starter = std::make_unique<ChatApp>();
    // The starter content is requested on a plain instance that has not been given a store.
    starter->use_starter_content();
    {
        TempDataDir other;
        ChatApp& app = *starter;
        orvo_ui::FrameContext ctx;  // no store: the instance's own document
        app.update(ctx);
        EXPECT_EQ(workspace_ids(app), std::vector<std::string>{"ws_home"});
        ASSERT_EQ(app.model().people.size(), 1u);
        EXPECT_EQ(app.model().people[0].id, "u_me");
        // The new temporary data directory stays empty, which shows that the update wrote nothing
        // to disk.
        EXPECT_TRUE(std::filesystem::is_empty(other.path()));  // nothing written
    }
}

TEST_F(LifecycleTest, ReadMarksFollowTheBottomOfTheList) {
    const auto read = [&] { return read_count(doc(), "c_crit", "u_me"); };
    const auto total = [&] { return static_cast<std::int64_t>(top_level_count(doc(), "c_crit")); };
    // The conversation has been shown at the bottom since the first frame, so every top-level
    // message counts as read.
    EXPECT_EQ(read(), total());  // shown and stuck to the bottom since the first frame

    auto post = [&](const std::string& text) {
        m_app->dispatch(ChatAction{ChatAction::SendMessage{"c_crit", new_id("m_"), "u_nadia", m_now, text,
                                                           std::nullopt, std::nullopt, {}, std::nullopt}});
    };
    // Scrolling up by even one step leaves the bottom, so the message posted next stays unread:
    // the read count trails the total by 1.
    m_app->navigation().scroll_by(1);  // away from the bottom
    post("while you were scrolled up");
    frame();
    EXPECT_EQ(read(), total() - 1);
    EXPECT_EQ(m_app->selected_channel()->unread, 1u);

    m_app->click(hit::JumpToLatest{});
    frame();
    EXPECT_EQ(read(), total());
    EXPECT_EQ(m_app->selected_channel()->unread, 0u);

    // A conversation that is not shown (inbox) is not marked.
    m_app->click(hit::Inbox{});
    // The inbox shows no conversation, so a message posted there is not marked, even though c_crit
    // was read up to the bottom before.
    post("while in the inbox");
    frame();
    EXPECT_EQ(read(), total() - 1);
}

TEST_F(LifecycleTest, OpeningAChannelMarksItRead) {
    // The precondition makes sure the click, and not the setup, is what marks the channel read.
    ASSERT_LT(read_count(doc(), "c_general", "u_me"), 1);
    m_app->click(hit::Channel{"c_general"});
    EXPECT_EQ(read_count(doc(), "c_general", "u_me"), 1);
}

std::uintmax_t stored_bytes(const std::filesystem::path& dir) {
    // Adds up the sizes of regular files in every subdirectory. A missing directory makes the
    // iterator throw.
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

TEST_F(LifecycleTest, EveryChangeIsOnDiskWhenTheCallReturns) {
    const std::uintmax_t before = stored_bytes(m_dir.path());
    m_app->navigation().close_thread();
    type("kept");
    // The byte count grows after typing alone, because every draft change is stored as soon as the
    // call returns.
    const std::uintmax_t after_typing = stored_bytes(m_dir.path());
    EXPECT_GT(after_typing, before);
    press_key(orvo_ui::Key::Enter);
    EXPECT_GT(stored_bytes(m_dir.path()), after_typing);

    // A new instance on the same directory must find the sent message, which shows it reached the
    // disk.
    open_app(std::make_unique<ChatApp>());  // a new run on the same data directory
    EXPECT_EQ(messages("c_crit").back().text, "kept");
}

class ImportTest : public AppFixture {
protected:
    void SetUp() override {
        // The attachment directory, its environment variable and the blob store are set before
        // AppFixture::SetUp, so they are in place when the app opens.
        m_attach = m_dir.path() / "attach";
        std::filesystem::create_directories(m_attach);
        setenv("ORVO_CHAT_ATTACH_DIR", m_attach.c_str(), 1);
        orvo_content::blobstore::set_store(
            std::make_shared<orvo_content::FsBlobStore>(orvo_content::FsBlobStore::default_root()));
        AppFixture::SetUp();
    }
    // Clears the process-wide blob store so later tests do not reuse this one.
    void TearDown() override { orvo_content::blobstore::set_store(nullptr); }
    std::filesystem::path write_file(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before its path is returned.
        std::ofstream(m_attach / name, std::ios::binary) << bytes;
        return m_attach / name;
    }
    std::filesystem::path m_attach;
};

TEST_F(ImportTest, AStaleResultIsDroppedAndTheImportLandsInItsOwnChannel) {
    const std::filesystem::path notes = write_file("notes.txt", "transport notes");
    ASSERT_EQ(operate(ChatOperation{ChatOperation::ImportAttachment{"c_crit", notes.string()}},
                      orvo_ui::OperationType::Effect)
                  .kind,
              orvo_ui::OperationOutcome::Kind::Handled);
    ASSERT_TRUE(m_app->attachments().pending_import());
    const std::uint64_t pending = m_app->attachments().pending_import()->request;

    // A second import while one is pending is refused.
    orvo_ui::OperationOutcome second = operate(
        ChatOperation{ChatOperation::ImportAttachment{"c_crit", notes.string()}}, orvo_ui::OperationType::Effect);
    EXPECT_EQ(second.kind, orvo_ui::OperationOutcome::Kind::Failed);
    EXPECT_EQ(second.message, "attachment import was not accepted");

    // The result carries a request number one above the pending one, so it is discarded and the
    // real import stays pending.
    m_app->attachments().accept_import(ImportResult{pending + 1, ImportedFile{"old.txt", "x", 1}}, true);
    EXPECT_EQ(m_app->attachments().status(), "Attachment import discarded: stale result");
    ASSERT_TRUE(m_app->attachments().pending_import());

    // The user moves on; the import still goes where it started.
    m_app->click(hit::Channel{"c_general"});
    const size_t general_before = messages("c_general").size();
    ASSERT_TRUE(m_app->attachments().wait_for_jobs(std::chrono::seconds(10)));
    frame();
    EXPECT_EQ(m_app->attachments().status(), "Attachment shared");
    const Message shared = messages("c_crit").back();
    ASSERT_TRUE(shared.attachment);
    EXPECT_EQ(shared.attachment->name(), "notes.txt");
    EXPECT_EQ(shared.author_id, "u_me");
    EXPECT_EQ(messages("c_general").size(), general_before);
}

TEST_F(ImportTest, AMessageRefusedByTheDocumentIsNotAnnouncedAsShared) {
    const std::filesystem::path notes = write_file("notes.txt", "transport notes");
    ASSERT_EQ(operate(ChatOperation{ChatOperation::ImportAttachment{"c_crit", notes.string()}},
                      orvo_ui::OperationType::Effect)
                  .kind,
              orvo_ui::OperationOutcome::Kind::Handled);
    // The channel is deleted while the import job runs, so sending the message at the end is
    // refused.
    m_app->dispatch(ChatAction{ChatAction::DeleteChannel{"c_crit"}});  // while the file is imported
    ASSERT_TRUE(m_app->attachments().wait_for_jobs(std::chrono::seconds(10)));
    frame();
    // The refusal is reported as a failure with the document's reason, not as "Attachment shared".
    EXPECT_EQ(m_app->attachments().status(), "Attachment import failed: unknown channel c_crit");
}

TEST_F(ImportTest, TrayTileImportsIntoTheSelectedChannel) {
    write_file("a.txt", "alpha");
    m_app->click(hit::Attach{});
    ASSERT_TRUE(m_app->attachments().picker_open());
    // Opening the picker lists the directory in a background job, so the test waits and runs a
    // frame before reading the files.
    ASSERT_TRUE(m_app->attachments().wait_for_jobs(std::chrono::seconds(10)));
    frame();
    ASSERT_EQ(m_app->attachments().files().size(), 1u);
    // Picking a tile imports that file into the selected channel, c_crit here.
    m_app->click(hit::AttachPick{m_app->attachments().files()[0].path.string()});
    ASSERT_TRUE(m_app->attachments().wait_for_jobs(std::chrono::seconds(10)));
    frame();
    const Message shared = messages("c_crit").back();
    ASSERT_TRUE(shared.attachment);
    EXPECT_EQ(shared.attachment->name(), "a.txt");
}

}  // namespace
}  // namespace chat::testing
