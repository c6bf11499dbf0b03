#include <cstdio>

#include "orvo_ui/persist.h"
#include "store_files.h"

namespace orvo_ui::persist {

Store::Store(automerge::Document document, std::unique_ptr<Files> files)
    : m_document(std::make_unique<automerge::Document>(std::move(document))), m_files(std::move(files)) {}

Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;

Store::~Store() {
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

bool Store::is_persistent() const { return m_files != nullptr; }

const std::filesystem::path& Store::directory() const {
    static const std::filesystem::path kNone;
    return m_files ? m_files->directory() : kNone;
}

}  // namespace orvo_ui::persist
