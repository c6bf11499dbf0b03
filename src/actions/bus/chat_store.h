#pragma once

// The workspace store of the chat data directory as orvo-chatctl uses it: opened exclusively,
// seeded for the local identity when it never was, flushed after every change.

#include <automerge/document.h>

#include <memory>
#include <string>

#include "actions/local_identity.h"
#include "orvo_ui/persist.h"

namespace chat {

// The toolkit names the store after the application id.
inline constexpr const char* kChatStoreName = "so.orvo.chat";

class ChatStore {
public:
    // Fails when there is no data directory or the store cannot be opened (held by another
    // process, unreadable, ...); nothing is changed then.
    static orvo_base::Result<ChatStore> open();

    automerge::Document& document() { return m_store->document(); }
    const LocalIdentity& identity() const { return m_identity; }
    orvo_base::Status flush() { return m_store->flush(); }
    orvo_ui::persist::Store& persisted() { return *m_store; }

private:
    ChatStore(std::unique_ptr<orvo_ui::persist::Store> store, LocalIdentity identity)
        : m_store(std::move(store)), m_identity(std::move(identity)) {}

    std::unique_ptr<orvo_ui::persist::Store> m_store;
    LocalIdentity m_identity;
};

}
