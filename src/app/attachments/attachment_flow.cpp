/*
 * Runs attachment listing and import jobs on their own threads and hands their results back on the
 * UI thread. start_job records each thread as a Worker keyed by request number and kind; the job
 * puts its result into the shared Jobs queues and requests a frame. poll swaps both queues out
 * under the lock, joins each finished worker, and passes each result to accept_listing or
 * accept_import. Those drop any result whose number differs from the pending one. Jobs sits behind
 * a shared_ptr so running threads keep it alive across moves; destruction and move-assignment join
 * every worker first.
 */
#include "app/attachments/attachment_flow.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <orvo_base/wall_clock.h>

#include "app/attachments/attach_dir.h"
#include "doc/new_id.h"
#include "orvo_ui/frame_scheduler.h"

namespace chat {

namespace {

// Flags are OR'd so a change reported by any result stays reported; a later send replaces an
// earlier one.
void merge(AttachmentFlow::Changes& into, AttachmentFlow::Changes from) {
    into.status = into.status || from.status;
    into.files = into.files || from.files;
    if (from.send) into.send = std::move(from.send);
}

}

// State shared by the UI thread and the worker threads; the mutex guards both queues and running,
// and finished wakes wait_for_jobs.
struct AttachmentFlow::Jobs {
    std::mutex mutex;
    std::condition_variable finished;
    std::deque<ListingResult> listings;
    std::deque<ImportResult> imports;
    std::size_t running = 0;

    // Queues a job's result and wakes the window, whose next update takes it.
    template <typename Result>
    void deliver(Result result, std::deque<Result>& queue) {
        {
            // The result is queued before running drops, so once wait_for_jobs sees zero, every
            // result is already waiting for poll.
            std::lock_guard lock(mutex);
            queue.push_back(std::move(result));
        }
        orvo_ui::frame_scheduler::request_frame();
        std::lock_guard lock(mutex);
        --running;
        finished.notify_all();
    }
    void deliver(ListingResult result) { deliver(std::move(result), listings); }
    void deliver(ImportResult result) { deliver(std::move(result), imports); }
};

AttachmentFlow::AttachmentFlow(std::uint64_t next_listing, std::uint64_t next_import)
    : m_next_listing(next_listing), m_next_import(next_import) {}

AttachmentFlow::~AttachmentFlow() { join_all(); }

AttachmentFlow::AttachmentFlow(AttachmentFlow&& other) noexcept
    : m_status(std::move(other.m_status)),
      m_picker_open(other.m_picker_open),
      m_files(std::move(other.m_files)),
      m_pending_listing(other.m_pending_listing),
      m_pending_import(std::move(other.m_pending_import)),
      m_next_listing(other.m_next_listing),
      m_next_import(other.m_next_import),
      m_jobs(std::move(other.m_jobs)),
      m_workers(std::move(other.m_workers)) {
    // A moved-from vector is only valid but unspecified, so clearing it leaves the source's
    // destructor nothing to join.
    other.m_workers.clear();
}

AttachmentFlow& AttachmentFlow::operator=(AttachmentFlow&& other) noexcept {
    if (this == &other) return *this;
    // Threads owned here are joined before being overwritten, since assigning over a joinable
    // std::thread calls std::terminate.
    join_all();
    m_status = std::move(other.m_status);
    m_picker_open = other.m_picker_open;
    m_files = std::move(other.m_files);
    m_pending_listing = other.m_pending_listing;
    m_pending_import = std::move(other.m_pending_import);
    m_next_listing = other.m_next_listing;
    m_next_import = other.m_next_import;
    m_jobs = std::move(other.m_jobs);
    m_workers = std::move(other.m_workers);
    other.m_workers.clear();
    return *this;
}

void AttachmentFlow::start_job(std::uint64_t request, bool import, std::function<void(Jobs&)> work) {
    // Jobs is created on the first job; until then poll and wait_for_jobs return at once.
    if (!m_jobs) m_jobs = std::make_shared<Jobs>();
    {
        std::lock_guard lock(m_jobs->mutex);
        // Counted before the thread starts, so wait_for_jobs cannot see zero in the gap before the
        // job delivers.
        ++m_jobs->running;
    }
    // The thread holds its own copy of the shared_ptr, so Jobs outlives any move of the flow.
    m_workers.push_back(Worker{request, import, std::thread([jobs = m_jobs, work = std::move(work)] { work(*jobs); })});
}

// Called once a worker's result has arrived, when deliver is the last thing the job does, so the
// join waits at most for the thread's final steps; erasing keeps m_workers from growing.
void AttachmentFlow::join_worker(std::uint64_t request, bool import) {
    auto it = std::find_if(m_workers.begin(), m_workers.end(),
                           [&](const Worker& w) { return w.request == request && w.import == import; });
    if (it == m_workers.end()) return;
    if (it->thread.joinable()) it->thread.join();
    m_workers.erase(it);
}

void AttachmentFlow::join_all() {
    for (Worker& worker : m_workers)
        if (worker.thread.joinable()) worker.thread.join();
    m_workers.clear();
}

AttachmentFlow::Changes AttachmentFlow::open_picker(bool permission_ok) {
    Changes changes;
    if (!permission_ok) return changes;
    changes.status = true;
    // A listing is already under way: the picker reopens without a new request, and that listing's
    // result fills it.
    if (m_pending_listing) {
        m_status = "Loading attachments…";
        m_picker_open = true;
        return changes;
    }
    // Refusing at kExhausted keeps the counter from wrapping to 0 and reusing request numbers.
    if (m_next_listing == kExhausted) {
        m_status = "Attachment picker unavailable: request counter exhausted";
        return changes;
    }
    std::uint64_t request = m_next_listing++;
    m_pending_listing = request;
    m_status = "Loading attachments…";
    m_picker_open = true;
    // files counts as changed only when there was something to clear.
    changes.files = !m_files.empty();
    m_files.clear();
    // attach_dir() is read here on the UI thread and captured by value.
    start_job(request, false, [request, directory = attach_dir()](Jobs& jobs) {
        // The result starts as a failure, so an exception leaves "workspace is unavailable";
        // catch(...) keeps it from escaping the thread, and deliver always runs, so running always
        // drops.
        ListingResult result{request, orvo_ui::Result<std::vector<CandidateFile>>::failure("workspace is unavailable")};
        try {
            result.files = list_shareable_files(directory);
        } catch (...) {
        }
        jobs.deliver(std::move(result));
    });
    return changes;
}

// m_pending_listing is kept, so the listing's result still arrives and ends as "cancelled".
void AttachmentFlow::close_picker() { m_picker_open = false; }

bool AttachmentFlow::start_import(bool permission_ok, const std::string& channel, const std::string& author,
                                  const std::filesystem::path& path, std::optional<FileIdentity> listed) {
    // Only one import may be pending at a time.
    if (!permission_ok || m_pending_import) return false;
    if (m_next_import == kExhausted) {
        m_status = "Attachment import unavailable: request counter exhausted";
        return false;
    }
    std::uint64_t request = m_next_import++;
    m_pending_import = PendingImport{channel, author, request};
    m_status = "Preparing attachment…";
    start_job(request, true, [request, path, listed](Jobs& jobs) {
        ImportResult result{request, orvo_ui::Result<ImportedFile>::failure("could not read file")};
        try {
            result.file = import_attachment_file(path, listed);
        } catch (...) {
        }
        jobs.deliver(std::move(result));
    });
    return true;
}

// Every listing is handled before any import; each worker is joined before its result is accepted.
AttachmentFlow::Changes AttachmentFlow::poll(bool permission_ok) {
    Changes changes;
    if (!m_jobs) return changes;
    std::deque<ListingResult> listings;
    std::deque<ImportResult> imports;
    {
        std::lock_guard lock(m_jobs->mutex);
        listings.swap(m_jobs->listings);
        imports.swap(m_jobs->imports);
    }
    for (ListingResult& result : listings) {
        join_worker(result.request, false);
        merge(changes, accept_listing(std::move(result)));
    }
    for (ImportResult& result : imports) {
        join_worker(result.request, true);
        merge(changes, accept_import(std::move(result), permission_ok));
    }
    return changes;
}

AttachmentFlow::Changes AttachmentFlow::accept_listing(ListingResult result) {
    Changes changes;
    // A stale or unexpected listing is dropped and reports no change.
    if (!m_pending_listing || result.request != *m_pending_listing) return changes;
    m_pending_listing.reset();
    changes.status = true;
    // The picker was closed while listing, so the files cleared at open stay empty.
    if (!m_picker_open) {
        m_status = "Attachment picker cancelled";
    } else if (!result.files) {
        m_status = "Attachment picker failed: " + result.files.error();
    } else {
        m_files = std::move(result.files.value());
        m_status.reset();
        changes.files = true;
    }
    return changes;
}

AttachmentFlow::Changes AttachmentFlow::accept_import(ImportResult result, bool permission_ok) {
    Changes changes;
    changes.status = true;
    // Unlike listings, a stale import still sets the status. For example, with request 5 pending,
    // a result for 4 shows "discarded" and leaves 5 pending.
    if (!m_pending_import || result.request != m_pending_import->request) {
        m_status = "Attachment import discarded: stale result";
        return changes;
    }
    // The pending slot is freed before the checks, so every outcome lets the next import start.
    PendingImport pending = std::move(*m_pending_import);
    m_pending_import.reset();
    if (!result.file) {
        m_status = "Attachment import failed: " + result.file.error();
        return changes;
    }
    // Permission is asked again: if it was lost, the blob is already stored but no message is
    // sent.
    if (!permission_ok) {
        m_status = "Attachment import cancelled: permission changed";
        return changes;
    }
    // The status stays "Preparing attachment…" until report_share is told how the send ended.
    changes.send = share_attachment_action(pending, result.file.value(), orvo_base::wall_clock_seconds());
    return changes;
}

void AttachmentFlow::report_share(const std::optional<std::string>& failure) {
    m_status = failure ? "Attachment import failed: " + *failure : std::string("Attachment shared");
}

bool AttachmentFlow::wait_for_jobs(std::chrono::milliseconds timeout) {
    if (!m_jobs) return true;
    std::unique_lock lock(m_jobs->mutex);
    // wait_for returns the predicate's value, so a timeout with jobs still running gives false.
    return m_jobs->finished.wait_for(lock, timeout, [&] { return m_jobs->running == 0; });
}

ChatAction share_attachment_action(const PendingImport& pending, const ImportedFile& file, std::int64_t ts) {
    Attachment attachment;
    // Video is decided by name and checked first; an image needs both sniffed dimensions nonzero.
    // For example, an 800 x 600 "a.png" becomes an Image, and a "clip.mp4" becomes a Video
    // whatever was sniffed.
    if (file.video)
        attachment.value = Attachment::Video{file.name, file.blob, 0, 0, file.size};
    else if (file.width != 0 && file.height != 0)
        attachment.value = Attachment::Image{file.name, file.blob, file.width, file.height};
    else
        attachment.value = Attachment::File{file.name, file.blob, file.size};

    ChatAction::SendMessage send;
    send.channel = pending.channel;
    send.id = new_id("m_");
    send.author = pending.author;
    send.ts = ts;
    send.attachment = std::move(attachment);
    return ChatAction{std::move(send)};
}

}
