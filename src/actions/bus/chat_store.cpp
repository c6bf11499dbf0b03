/*
 * Opens the chat workspace store: it finds the data directory, opens the store with migration,
 * seeds starter content for the local identity and then returns the store with that identity.
 * Every failure returns before a write.
 */
#include "actions/bus/chat_store.h"

#include "doc/data_dir.h"
#include "doc/seeds.h"

namespace chat {

orvo_base::Result<ChatStore> ChatStore::open() {
    using R = orvo_base::Result<ChatStore>;
    std::optional<std::filesystem::path> dir = data_dir();
    if (!dir) return R::failure("no chat data directory: set ORVO_CHAT_DATA (or HOME)");
    auto store = orvo_ui::persist::open_migrating(kChatStoreName, workspace_file(*dir));
    if (!store) return R::failure(store.error() + "; nothing was changed");
    auto owned = std::make_unique<orvo_ui::persist::Store>(std::move(store.value()));
    LocalIdentity identity = resolve_local_identity();
    // A flush is done only when seed_starter returns true, so a store that needs no seeding is
    // opened without writing.
    if (seed_starter(owned->document(), identity.user_id, identity.display_name, identity.initials)) {
        if (orvo_base::Status st = owned->flush(); !st) return R::failure(st.error());
    }
    return R(ChatStore(std::move(owned), std::move(identity)));
}

}
