/*
 * Holds a document, optional store files and a metadata map. A null Files pointer means in-memory
 * only, and then every writing method changes memory alone. Document changes reach the log through
 * Files::append_new_changes, called on flush, on destruction and before a replacement. Metadata
 * writes go to disk before the in-memory map changes. The document id lives in the metadata under
 * its own key.
 */
#include <cstdio>
#include <ctime>

#include "damaged_copy.h"
#include "file_io.h"
#include "metadata_file.h"
#include "orvo_ui/persist.h"
#include "orvo_ui/persist/document_id.h"
#include "store_files.h"

namespace orvo_ui::persist {

namespace {

constexpr std::string_view kDocumentIdKey = "document-id";

// Builds "<dir>.backup-<UTC stamp>.automerge". If that name exists, it tries "-2", "-3" and so on
// until a name is free.
std::filesystem::path backup_path(const std::filesystem::path& store_dir) {
    // The stamp stays "unknown-time" when gmtime_r fails.
    char stamp[32] = "unknown-time";
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::filesystem::path base = store_dir;
    base += std::string(".backup-") + stamp;
    std::filesystem::path candidate = base;
    candidate += ".automerge";
    std::error_code error;
    // exists() with an error_code returns false on error, which ends the loop with the current
    // candidate.
    for (int n = 2; std::filesystem::exists(candidate, error); ++n) {
        candidate = base;
        candidate += "-" + std::to_string(n) + ".automerge";
    }
    return candidate;
}

}  // namespace

std::string damage_text(const DamageReport& report) {
    return "Part of this workspace could not be read (" + std::to_string(report.unread_changes) +
           " changes); the damaged file is kept at " + report.kept_copy.string();
}

Store::Store(automerge::Document document, std::unique_ptr<Files> files,
             std::map<std::string, std::string, std::less<>> metadata)
    : m_document(std::make_unique<automerge::Document>(std::move(document))),
      m_files(std::move(files)),
      m_metadata(std::move(metadata)) {}

Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;

// A destructor cannot return a status, so a write failure is only printed.
Store::~Store() {
    // A moved-from Store has null pointers and writes nothing.
    if (!m_files || !m_document) return;
    if (Status st = m_files->append_new_changes(*m_document); !st)
        std::fprintf(stderr, "persist: changes of %s could not be written: %s\n", m_files->directory().c_str(),
                     st.error().c_str());
}

automerge::Document& Store::document() { return *m_document; }
const automerge::Document& Store::document() const { return *m_document; }

Status Store::flush() {
    if (!m_files) return Status::ok();
    if (Status st = m_files->append_new_changes(*m_document); !st) return st;
    // Compaction runs only once the changes are in the log.
    if (m_files->compaction_due()) {
        // The changes are durable in the log already; a failed compaction only waits.
        if (Status st = m_files->compact(*m_document); !st) {
            std::fprintf(stderr, "persist: compaction of %s failed: %s\n", m_files->directory().c_str(),
                         st.error().c_str());
            m_files->postpone_compaction();
        }
    }
    return Status::ok();
}

Status Store::compact() {
    if (!m_files) return Status::ok();
    return m_files->compact(*m_document);
}

std::optional<std::string> Store::metadata(std::string_view key) const {
    auto it = m_metadata.find(key);
    if (it == m_metadata.end()) return std::nullopt;
    return it->second;
}

Status Store::set_metadata(std::string_view key, std::optional<std::string> value) {
    // Working on a copy keeps m_metadata unchanged when the save fails. Erasing a key that is
    // absent returns early without writing.
    auto changed = m_metadata;
    if (value) changed[std::string(key)] = std::move(*value);
    else if (auto it = changed.find(key); it != changed.end()) changed.erase(it);
    else return Status::ok();
    if (m_files) {
        if (Status st = detail::save_metadata(m_files->directory(), changed); !st) return st;
    }
    m_metadata = std::move(changed);
    return Status::ok();
}

Result<std::string> Store::document_id() {
    // A stored id that fails is_document_id is replaced by a new one, which is saved.
    if (auto id = metadata(kDocumentIdKey); id && is_document_id(*id)) return *id;
    std::string id = new_document_id();
    if (Status st = set_metadata(kDocumentIdKey, id); !st) return Result<std::string>::failure(st.error());
    return id;
}

Status Store::set_document_id(std::string_view document_id) {
    if (!is_document_id(document_id))
        return Status::failure("\"" + std::string(document_id) + "\" is not a document id");
    return set_metadata(kDocumentIdKey, std::string(document_id));
}

Result<std::filesystem::path> Store::replace_document(automerge::Document replacement) {
    using R = Result<std::filesystem::path>;
    if (!m_files) {
        m_document = std::make_unique<automerge::Document>(std::move(replacement));
        return R(std::filesystem::path{});
    }
    // The log then holds everything of the current document: a failed swap leaves it intact.
    if (Status st = m_files->append_new_changes(*m_document); !st) return R::failure(st.error());
    std::filesystem::path backup = backup_path(m_files->directory());
    // The backup holds the whole current document, which the replacement is about to displace.
    automerge::Bytes saved = m_document->save();
    if (Status st = detail::write_file_durably(backup, saved); !st) return R::failure(st.error());
    auto previous = std::make_unique<automerge::Document>(std::move(replacement));
    std::swap(previous, m_document);
    // With keep_previous false, compact drops waiting chunks and the previous generation. On
    // failure, discard_pending and the swap back restore the earlier document in memory.
    if (Status st = m_files->compact(*m_document, false); !st) {
        m_files->discard_pending();
        std::swap(previous, m_document);
        return R::failure(st.error());
    }
    return R(std::move(backup));
}

bool Store::is_persistent() const { return m_files != nullptr; }

const std::filesystem::path& Store::directory() const {
    // A static empty path keeps the returned reference valid for in-memory stores.
    static const std::filesystem::path kNone;
    return m_files ? m_files->directory() : kNone;
}

}  // namespace orvo_ui::persist
