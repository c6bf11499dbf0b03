/*
 * Checks AttachmentFlow, which lists the attachment folder and imports a chosen file as background
 * jobs. A test starts a job with open_picker or start_import, waits with wait_for_jobs, and takes
 * the results with poll, which returns the Changes (files, status, send) the update would act on.
 * Listings and imports carry request numbers from two separate counters set by the constructor,
 * and a result whose number is not the pending one is dropped. A finished import yields a
 * SendMessage, but the status reads "Attachment shared" only after report_share is told how
 * storing that message went.
 */
#include "app/attachments/attachment_flow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "attachment_test_support.h"
#include "orvo_content/blob_address.h"
#include "orvo_ui/frame_scheduler.h"

namespace chat {
namespace {

using namespace std::chrono_literals;

// Lets the started jobs finish, then takes their results as the update would, whose dispatch
// stores the SendMessage of a finished import.
AttachmentFlow::Changes finish_jobs(AttachmentFlow& flow, bool permission_ok = true) {
    // The one-minute limit keeps a stuck job from hanging the test; a false return fails the check
    // but polling still goes on.
    EXPECT_TRUE(flow.wait_for_jobs(60s));
    AttachmentFlow::Changes changes = flow.poll(permission_ok);
    // A send is reported as stored without error, as a successful dispatch would, which is what
    // moves the status to "Attachment shared".
    if (changes.send) flow.report_share(std::nullopt);
    return changes;
}

// "m_" and the 32 lower-case hex digits of a version 4 (random, RFC 4122 variant) UUID.
bool is_random_message_id(const std::string& id) {
    // 34 = "m_" plus 32 hex digits; a hyphenated or upper-case id fails.
    if (id.size() != 34 || !id.starts_with("m_")) return false;
    for (char c : id.substr(2))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    // Offsets 14 and 18 are hex digits 12 and 16 counted from zero: the version digit must be 4
    // and the variant digit one of 8, 9, a, b.
    return id[2 + 12] == '4' && std::string("89ab").find(id[2 + 16]) != std::string::npos;
}

std::int64_t now_seconds() {
    // Whole seconds since the epoch, taken before and after an import to bound the message's
    // timestamp.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// --- the picker ---

TEST(AttachmentPicker, ListsTheAttachmentFolder) {
    AttachmentFixture fixture;
    // Written out of name order and with sizes 2 and 1, to show the listing sorts by name and
    // measures bytes.
    write_bytes(fixture.files.path() / "b.txt", bytes_of("bb"));
    write_bytes(fixture.files.path() / "a.mp4", bytes_of("a"));
    AttachmentFlow flow;

    auto opened = flow.open_picker(true);
    EXPECT_TRUE(opened.status);
    EXPECT_EQ(flow.status(), "Loading attachments…");
    EXPECT_TRUE(flow.picker_open());
    // The first listing takes request number 0.
    EXPECT_EQ(flow.pending_listing(), 0u);

    auto changes = finish_jobs(flow);
    EXPECT_TRUE(changes.files);
    EXPECT_FALSE(flow.status());
    EXPECT_FALSE(flow.pending_listing());
    const auto& folder = fixture.files.path();
    // Sorted by name; the fourth field is set only for the .mp4 here, and the last is what
    // file_identity_of gives for each file.
    EXPECT_EQ(flow.files(),
              (std::vector<CandidateFile>{{folder / "a.mp4", "a.mp4", 1, true, file_identity_of(folder / "a.mp4")},
                                          {folder / "b.txt", "b.txt", 2, false, file_identity_of(folder / "b.txt")}}));
}

TEST(AttachmentPicker, ListingOutcomes) {
    struct Case {
        const char* name;
        bool folder_exists;
        bool close_before_result;
        std::optional<std::string> status;
    };
    const Case cases[] = {
        {"missing folder", false, false, "Attachment picker failed: workspace is unavailable"},
        {"picker closed meanwhile", true, true, "Attachment picker cancelled"},
        {"picker closed meanwhile, folder missing", false, true, "Attachment picker cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttachmentFixture fixture;
        // Pointing the folder variable at a path that does not exist makes the listing fail.
        if (!c.folder_exists) fixture.environment.set("ORVO_CHAT_ATTACH_DIR", (fixture.files.path() / "gone").string());
        AttachmentFlow flow;
        flow.open_picker(true);
        // Closing before the result is taken turns any outcome, even the missing folder, into a
        // cancellation.
        if (c.close_before_result) flow.close_picker();
        auto changes = finish_jobs(flow);
        EXPECT_TRUE(changes.status);
        EXPECT_FALSE(changes.files);
        EXPECT_EQ(flow.status(), c.status);
        EXPECT_TRUE(flow.files().empty());
        EXPECT_FALSE(flow.pending_listing());
    }
}

TEST(AttachmentPicker, OpeningWhileAListingIsUnderWayWaitsForIt) {
    AttachmentFixture fixture;
    write_bytes(fixture.files.path() / "a.txt", bytes_of("a"));
    AttachmentFlow flow;
    flow.open_picker(true);
    flow.close_picker();
    // A share report with no import pending; the reopen below still sets the loading status
    // whatever this left.
    flow.report_share("file is empty");

    // The first listing is still running, so reopening reuses it instead of starting request 1.
    flow.open_picker(true);
    EXPECT_EQ(flow.pending_listing(), 0u) << "no second listing";
    EXPECT_EQ(flow.status(), "Loading attachments…");
    EXPECT_TRUE(flow.picker_open());
    finish_jobs(flow);
    EXPECT_EQ(flow.files().size(), 1u);
    EXPECT_FALSE(flow.status());

    // A later open starts request 1 and empties the list until its result arrives.
    flow.open_picker(true);
    EXPECT_EQ(flow.pending_listing(), 1u) << "the next listing takes the next number";
    EXPECT_TRUE(flow.files().empty()) << "a new listing starts from an empty list";
    finish_jobs(flow);
}

TEST(AttachmentPicker, RefusedOrExhaustedOpeningStartsNothing) {
    AttachmentFixture fixture;
    AttachmentFlow refused;
    // Without permission the opening returns no changes and leaves status, picker and listing
    // untouched.
    EXPECT_FALSE(refused.open_picker(false).any());
    EXPECT_FALSE(refused.status());
    EXPECT_FALSE(refused.picker_open());
    EXPECT_FALSE(refused.pending_listing());

    // The first constructor argument is the next listing number, the second the next import
    // number; kExhausted means no numbers are left.
    AttachmentFlow exhausted(AttachmentFlow::kExhausted, 0);
    exhausted.open_picker(true);
    EXPECT_EQ(exhausted.status(), "Attachment picker unavailable: request counter exhausted");
    EXPECT_FALSE(exhausted.pending_listing());
    // Nothing was started, so waiting with no time at all still succeeds.
    EXPECT_TRUE(exhausted.wait_for_jobs(0s));

    AttachmentFlow last(AttachmentFlow::kExhausted - 1, 0);
    last.open_picker(true);
    // kExhausted - 1 is handed out; the counter then reaches kExhausted and the next opening is
    // refused.
    EXPECT_EQ(last.pending_listing(), AttachmentFlow::kExhausted - 1) << "the last number is still usable";
    finish_jobs(last);
    last.open_picker(true);
    EXPECT_EQ(last.status(), "Attachment picker unavailable: request counter exhausted");
}

TEST(AttachmentPicker, ResultsOfOtherRequestsAreDroppedSilently) {
    AttachmentFixture fixture;
    AttachmentFlow flow;
    // A result for request 7 with no listing pending changes nothing, not even the status.
    auto stray = flow.accept_listing({7, std::vector<CandidateFile>{{"/x", "x", 1, false}}});
    EXPECT_FALSE(stray.any());
    EXPECT_TRUE(flow.files().empty());

    flow.open_picker(true);
    // Request 5 while 0 is pending: dropped, and the loading status and pending number stay.
    auto stale = flow.accept_listing({5, std::vector<CandidateFile>{{"/x", "x", 1, false}}});
    EXPECT_FALSE(stale.any());
    EXPECT_EQ(flow.status(), "Loading attachments…");
    EXPECT_EQ(flow.pending_listing(), 0u);
    EXPECT_TRUE(flow.files().empty());
    finish_jobs(flow);
}

// --- the import ---

struct SharedCase {
    const char* name;
    std::string file;
    std::vector<std::uint8_t> bytes;
    // Each expected attachment is written with an empty blob; the test fills in the content
    // address of the bytes.
    Attachment expected;  // blob filled in from the bytes
};

TEST(AttachmentImport, AFinishedImportBecomesASendMessage) {
    const auto png = png_picture(40, 30);
    const auto text = bytes_of("plain text\n");
    // The kind follows the name's extension, matched regardless of case: CLIP.MP4 holds picture
    // bytes yet is expected as a Video, not an Image.
    const SharedCase cases[] = {
        {"text file", "notes.txt", text, {Attachment::File{"notes.txt", "", text.size()}}},
        {"picture", "shot.png", png, {Attachment::Image{"shot.png", "", 40, 30}}},
        {"video named in capitals, even with picture bytes", "CLIP.MP4", png,
         {Attachment::Video{"CLIP.MP4", "", 0, 0, png.size()}}},
    };
    for (const SharedCase& c : cases) {
        SCOPED_TRACE(c.name);
        AttachmentFixture fixture;
        write_bytes(fixture.files.path() / c.file, c.bytes);
        AttachmentFlow flow;
        std::int64_t before = now_seconds();
        ASSERT_TRUE(flow.start_import(true, "c_design", "u_me", fixture.files.path() / c.file));
        EXPECT_EQ(flow.status(), "Preparing attachment…");
        // Channel, author and request number 0 are held until the result comes back.
        EXPECT_EQ(flow.pending_import(), (PendingImport{"c_design", "u_me", 0}));

        auto changes = finish_jobs(flow);
        std::int64_t after = now_seconds();
        EXPECT_EQ(flow.status(), "Attachment shared");
        EXPECT_FALSE(flow.pending_import());
        ASSERT_TRUE(changes.send);
        auto* send = std::get_if<ChatAction::SendMessage>(&changes.send->value);
        ASSERT_NE(send, nullptr);
        EXPECT_EQ(send->channel, "c_design");
        EXPECT_EQ(send->author, "u_me");
        // The message id is a fresh random one, checked by shape only.
        EXPECT_TRUE(is_random_message_id(send->id)) << send->id;
        EXPECT_GE(send->ts, before);
        EXPECT_LE(send->ts, after);
        EXPECT_EQ(send->text, "");
        EXPECT_FALSE(send->parent);
        EXPECT_TRUE(send->mentions.empty());
        EXPECT_FALSE(send->reference);

        Attachment expected = c.expected;
        // Whichever attachment kind the case expects, its blob becomes the address of the file's
        // bytes.
        std::visit([&](auto& a) { a.blob = orvo_content::blob_address(c.bytes); }, expected.value);
        EXPECT_EQ(send->attachment, expected);
        // The bytes themselves must be in the store under that address.
        EXPECT_EQ(fixture.store->get(orvo_content::blob_address(c.bytes)), c.bytes);
    }
}

TEST(AttachmentImport, ExactlyThirtyTwoMebibytesAreSharedAndOneByteMoreIsNot) {
    struct Case {
        std::uint64_t size;
        std::string status;
    };
    // 33554432 = 32 × 1024 × 1024, the largest size shared; one byte more fails.
    for (const Case& c : {Case{33554432, "Attachment shared"},
                          Case{33554433, "Attachment import failed: file is not shareable or exceeds 32 MiB"}}) {
        SCOPED_TRACE(c.size);
        AttachmentFixture fixture;
        // A sparse file gives the size without writing 32 MiB to disk.
        make_sparse_file(fixture.files.path() / "big.bin", c.size);
        AttachmentFlow flow;
        ASSERT_TRUE(flow.start_import(true, "c_design", "u_me", fixture.files.path() / "big.bin"));
        auto changes = finish_jobs(flow);
        EXPECT_EQ(flow.status(), c.status);
        EXPECT_EQ(changes.send.has_value(), c.status == "Attachment shared");
        if (changes.send) {
            auto& send = std::get<ChatAction::SendMessage>(changes.send->value);
            // A .bin file is shared as a plain File whose size is the full 33554432 bytes.
            EXPECT_EQ(std::get<Attachment::File>(send.attachment->value).size, 33554432u);
        }
    }
}

TEST(AttachmentImport, FailuresAndPermissionEndAsStatusLines) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;  // of "file.txt"
        bool permission_at_finish;
        std::string status;
    };
    const Case cases[] = {
        {"empty file", {}, true, "Attachment import failed: file is empty"},
        {"permission taken away meanwhile", bytes_of("x"), false, "Attachment import cancelled: permission changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttachmentFixture fixture;
        write_bytes(fixture.files.path() / "file.txt", c.bytes);
        AttachmentFlow flow;
        ASSERT_TRUE(flow.start_import(true, "c_design", "u_me", fixture.files.path() / "file.txt"));
        // The permission flag passed to poll is checked again when the result is taken; false
        // cancels even a good import.
        auto changes = finish_jobs(flow, c.permission_at_finish);
        EXPECT_EQ(flow.status(), c.status);
        EXPECT_FALSE(changes.send);
        EXPECT_FALSE(flow.pending_import());
    }
}

TEST(AttachmentImport, SharedOnlyOnceTheMessageIsStored) {
    AttachmentFixture fixture;
    write_bytes(fixture.files.path() / "a.txt", bytes_of("a"));
    AttachmentFlow flow;
    ASSERT_TRUE(flow.start_import(true, "c_design", "u_me", fixture.files.path() / "a.txt"));
    ASSERT_TRUE(flow.wait_for_jobs(60s));
    auto changes = flow.poll(true);
    ASSERT_TRUE(changes.send);
    // The SendMessage is out, but until report_share the status still reads as preparing.
    EXPECT_EQ(flow.status(), "Preparing attachment…") << "nothing is shared before the message is stored";

    // An error text from storing becomes the failure status; a later report without error still
    // moves it to shared.
    flow.report_share("unknown channel c_design");
    EXPECT_EQ(flow.status(), "Attachment import failed: unknown channel c_design");
    flow.report_share(std::nullopt);
    EXPECT_EQ(flow.status(), "Attachment shared");
}

TEST(AttachmentImport, OnlyOneImportAtATime) {
    AttachmentFixture fixture;
    write_bytes(fixture.files.path() / "a.txt", bytes_of("a"));
    write_bytes(fixture.files.path() / "b.txt", bytes_of("b"));
    AttachmentFlow flow;
    // Without permission the import is refused silently: no pending import and no status.
    EXPECT_FALSE(flow.start_import(false, "c_design", "u_me", fixture.files.path() / "a.txt"));
    EXPECT_FALSE(flow.pending_import());
    EXPECT_FALSE(flow.status());

    ASSERT_TRUE(flow.start_import(true, "c_design", "u_me", fixture.files.path() / "a.txt"));
    // A second import while one is pending is refused, and the first stays pending unchanged.
    EXPECT_FALSE(flow.start_import(true, "c_other", "u_me", fixture.files.path() / "b.txt"));
    EXPECT_EQ(flow.pending_import(), (PendingImport{"c_design", "u_me", 0}));
    EXPECT_EQ(flow.status(), "Preparing attachment…");

    auto changes = finish_jobs(flow);
    ASSERT_TRUE(changes.send);
    EXPECT_EQ(std::get<Attachment::File>(std::get<ChatAction::SendMessage>(changes.send->value).attachment->value).name,
              "a.txt");
    ASSERT_TRUE(flow.start_import(true, "c_other", "u_me", fixture.files.path() / "b.txt"));
    // Imports take numbers from their own counter, so the next one is 1.
    EXPECT_EQ(flow.pending_import()->request, 1u);
    finish_jobs(flow);
}

TEST(AttachmentImport, AnExhaustedCounterRefusesWithAStatusLine) {
    AttachmentFixture fixture;
    // The import counter starts exhausted, so no job is started, only the status line is set.
    AttachmentFlow flow(0, AttachmentFlow::kExhausted);
    EXPECT_FALSE(flow.start_import(true, "c_design", "u_me", fixture.files.path() / "a.txt"));
    EXPECT_EQ(flow.status(), "Attachment import unavailable: request counter exhausted");
    EXPECT_FALSE(flow.pending_import());
}

TEST(AttachmentImport, StaleResultsAreDiscardedAndThePendingImportStays) {
    AttachmentFixture fixture;
    write_bytes(fixture.files.path() / "a.txt", bytes_of("a"));
    // A made-up result; only its request number matters below.
    ImportedFile file{"other.txt", std::string(64, 'a'), 5, 0, 0, false};

    AttachmentFlow idle;
    // With nothing pending any import result is stale, and the status says so.
    auto without_pending = idle.accept_import({0, file}, true);
    EXPECT_FALSE(without_pending.send);
    EXPECT_EQ(idle.status(), "Attachment import discarded: stale result");

    AttachmentFlow flow;
    ASSERT_TRUE(flow.start_import(true, "c_design", "u_me", fixture.files.path() / "a.txt"));
    // Request 41 is not the pending 0: the result is dropped but the pending import stays, so the
    // real one is still accepted.
    auto stale = flow.accept_import({41, file}, true);
    EXPECT_FALSE(stale.send);
    EXPECT_EQ(flow.status(), "Attachment import discarded: stale result");
    EXPECT_EQ(flow.pending_import(), (PendingImport{"c_design", "u_me", 0}));

    auto changes = finish_jobs(flow);
    ASSERT_TRUE(changes.send) << "the real result still arrives";
    EXPECT_EQ(flow.status(), "Attachment shared");
}

TEST(AttachmentFlow, AListingAndAnImportRunSideBySide) {
    AttachmentFixture fixture;
    write_bytes(fixture.files.path() / "a.txt", bytes_of("a"));
    AttachmentFlow flow;
    flow.open_picker(true);
    ASSERT_TRUE(flow.start_import(true, "c_design", "u_me", fixture.files.path() / "a.txt"));
    // Listings and imports count separately, so both carry number 0.
    EXPECT_EQ(flow.pending_listing(), 0u);
    EXPECT_EQ(flow.pending_import()->request, 0u);

    auto changes = finish_jobs(flow);
    EXPECT_TRUE(changes.files);
    EXPECT_TRUE(changes.send);
    EXPECT_EQ(flow.files().size(), 1u);
    EXPECT_EQ(flow.status(), "Attachment shared") << "the import's result is taken after the listing's";
}

TEST(AttachmentFlow, AFinishedJobWakesTheWindow) {
    AttachmentFixture fixture;
    write_bytes(fixture.files.path() / "a.txt", bytes_of("a"));
    // Each finished job calls the wake hook once, so the count rises by one per wait.
    std::atomic<int> wakes = 0;
    orvo_ui::frame_scheduler::set_wake_hook([&] { ++wakes; });
    AttachmentFlow flow;
    flow.open_picker(true);
    ASSERT_TRUE(flow.wait_for_jobs(60s));
    EXPECT_EQ(wakes, 1);
    ASSERT_TRUE(flow.start_import(true, "c_design", "u_me", fixture.files.path() / "a.txt"));
    ASSERT_TRUE(flow.wait_for_jobs(60s));
    EXPECT_EQ(wakes, 2);
    // The hook is cleared so later tests do not call into a lambda that refers to this test's dead
    // counter.
    orvo_ui::frame_scheduler::set_wake_hook(nullptr);
}

TEST(AttachmentFlow, MovingItKeepsItsJobs) {
    AttachmentFixture fixture;
    write_bytes(fixture.files.path() / "a.txt", bytes_of("a"));
    AttachmentFlow first;
    ASSERT_TRUE(first.start_import(true, "c_design", "u_me", fixture.files.path() / "a.txt"));
    // The import started on first must still deliver its result to the flow it was moved into.
    AttachmentFlow moved(std::move(first));
    auto changes = finish_jobs(moved);
    EXPECT_TRUE(changes.send);
}

}  // namespace
}  // namespace chat
