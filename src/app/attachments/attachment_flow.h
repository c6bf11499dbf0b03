#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/attachments/import_job.h"
#include "app/attachments/shareable_files.h"
#include "orvo_ui/result.h"
#include "records/chat_action.h"

namespace chat {

namespace shots {
struct AttachmentScene;
}

// The result of one listing job, tied to its request.
struct ListingResult {
    std::uint64_t request = 0;
    orvo_ui::Result<std::vector<CandidateFile>> files = std::vector<CandidateFile>{};
};

// The result of one import job, tied to its request.
struct ImportResult {
    std::uint64_t request = 0;
    orvo_ui::Result<ImportedFile> file = ImportedFile{};
};

// The import waiting for its result: where the message goes and who sends it.
struct PendingImport {
    std::string channel;
    std::string author;
    std::uint64_t request = 0;
    bool operator==(const PendingImport&) const = default;
};

// The attachment picker and import as the application drives them. Listing and import jobs run
// on a thread each; their results wait in a queue until `poll`, called from the application's
// per-frame update, takes them on the UI thread. Every job carries a request number; a result
// with another number than the one waited for is dropped, so a late result of an abandoned
// request changes nothing. The flow holds the attachment status line the composer shows.
//
// Every call except the jobs themselves belongs on the UI thread. Dropping the flow waits for
// jobs still running (an import reads at most 32 MiB).
class AttachmentFlow {
public:
    // What a call changed; the caller repaints, and dispatches `send` when there is one, then
    // tells the flow how that ended (report_share).
    struct Changes {
        bool status = false;  // status() changed
        bool files = false;   // files() changed
        std::optional<ChatAction> send;  // a finished import's SendMessage
        bool any() const { return status || files || send.has_value(); }
    };

    static constexpr std::uint64_t kExhausted = UINT64_MAX;

    AttachmentFlow() = default;
    // Starts the two request counters elsewhere than 0 (a counter at kExhausted refuses).
    AttachmentFlow(std::uint64_t next_listing, std::uint64_t next_import);
    ~AttachmentFlow();
    AttachmentFlow(AttachmentFlow&&) noexcept;
    AttachmentFlow& operator=(AttachmentFlow&&) noexcept;
    AttachmentFlow(const AttachmentFlow&) = delete;
    AttachmentFlow& operator=(const AttachmentFlow&) = delete;

    // The user asks to attach a file ("+"): opens the picker and lists attach_dir() in the
    // background, unless a listing is already under way. Nothing happens without permission.
    Changes open_picker(bool permission_ok);
    // The picker was dismissed; a listing still under way then ends as "cancelled".
    void close_picker();
    // Imports `path` into the blob store in the background; when it finishes, `poll` gives the
    // SendMessage for `channel` by `author`. A file picked from the listing passes the identity
    // it was listed with, and only that file is imported. False without permission, while
    // another import is pending, or when the import counter is exhausted (which sets the status).
    bool start_import(bool permission_ok, const std::string& channel, const std::string& author,
                      const std::filesystem::path& path, std::optional<FileIdentity> listed = std::nullopt);
    // Takes the results that arrived, listings first. `permission_ok` is asked again before a
    // finished import is sent.
    Changes poll(bool permission_ok);

    // One result, as poll hands them in.
    Changes accept_listing(ListingResult result);
    Changes accept_import(ImportResult result, bool permission_ok);
    // How the dispatched `send` of a finished import ended: stored ("Attachment shared"), or
    // refused for `failure` ("Attachment import failed: {failure}"). Until then the status
    // stays "Preparing attachment…".
    void report_share(const std::optional<std::string>& failure);

    // Blocks until every job started so far has delivered its result, or the timeout passes;
    // returns whether they all did. For offscreen rendering and tests; the window never waits.
    bool wait_for_jobs(std::chrono::milliseconds timeout);

    const std::optional<std::string>& status() const { return m_status; }
    bool picker_open() const { return m_picker_open; }
    const std::vector<CandidateFile>& files() const { return m_files; }
    std::optional<std::uint64_t> pending_listing() const { return m_pending_listing; }
    const std::optional<PendingImport>& pending_import() const { return m_pending_import; }

private:
    // The scenes rendered for review set the picker up as they show it, without jobs.
    friend struct shots::AttachmentScene;

    struct Jobs;
    struct Worker {
        std::uint64_t request;
        bool import;
        std::thread thread;
    };

    void start_job(std::uint64_t request, bool import, std::function<void(Jobs&)> work);
    void join_worker(std::uint64_t request, bool import);
    void join_all();

    std::optional<std::string> m_status;
    bool m_picker_open = false;
    std::vector<CandidateFile> m_files;
    std::optional<std::uint64_t> m_pending_listing;
    std::optional<PendingImport> m_pending_import;
    std::uint64_t m_next_listing = 0;
    std::uint64_t m_next_import = 0;

    std::shared_ptr<Jobs> m_jobs;
    std::vector<Worker> m_workers;
};

// The SendMessage that shares an imported file: a video (0 x 0), a picture with its size, or
// a plain file; a fresh "m_" message id, empty text, stamped `ts`.
ChatAction share_attachment_action(const PendingImport& pending, const ImportedFile& file, std::int64_t ts);

}
