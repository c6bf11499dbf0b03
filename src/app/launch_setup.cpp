#include "app/launch_setup.h"

#include <cstdio>

#include <orvo_ui/app.h>
#include <orvo_ui/heap_pages.h>
#include <orvo_ui/huge_pages.h>
#include <orvo_ui/persist.h>

#include "app/chat_app.h"
#include "app/shots/shot_renderer.h"
#include "app/sidebar_order.h"
#include "app/views/text_warmup.h"
#include "doc/apply_chat_action.h"
#include "doc/data_dir.h"
#include "doc/document_access.h"
#include "doc/read_ahead.h"
#include "doc/read_model.h"
#include "records/record_json.h"

namespace chat {

namespace {

// From about a megabyte stored (some 50,000 messages) a workspace loads faster and takes less
// memory on huge pages, and it loads for longer than the window system and the fonts take to
// start.
constexpr uint64_t kLargeWorkspaceStoredBytes = uint64_t{1} << 20;

}  // namespace

std::shared_ptr<orvo_ui::persist::Store> open_chat_store(const std::string& store_name) {
    std::optional<std::filesystem::path> dir = data_dir();
    if (!dir) return std::make_shared<orvo_ui::persist::Store>(orvo_ui::persist::open(store_name));
    // The window and the fonts start meanwhile, their threads filling heap pages of their own:
    // what loading freed goes back to the system once the first frame is up (the toolkit does
    // that), unless the workspace is large enough for them to be done by the time it is loaded.
    orvo_ui::persist::Options options;
    options.give_back_freed_heap =
        orvo_ui::persist::stored_size(store_name, workspace_file(*dir)) >= kLargeWorkspaceStoredBytes;
    auto store = orvo_ui::persist::open_migrating(store_name, workspace_file(*dir), options);
    if (!store) {
        std::fprintf(stderr, "chat: %s\n", store.error().c_str());
        return nullptr;
    }
    auto opened = std::make_shared<orvo_ui::persist::Store>(std::move(store.value()));
    read_ahead_first_conversation(opened->document());
    return opened;
}

void read_ahead_first_conversation(const automerge::Document& doc) {
    // The live window starts on the first workspace, and its views open that workspace's first
    // text channel.
    ReadModelSnapshot tables;
    tables.workspaces = list_workspaces(doc);
    if (tables.workspaces.empty()) return;
    tables.categories = list_categories(doc);
    tables.channels = list_channels(doc);
    const Channel* channel = first_text_channel(tables, tables.workspaces.front().id);
    if (!channel) return;
    // A message read with its objects takes some 1.5 KB of heap.
    constexpr size_t kReadAheadHeapPerMessage = 1536;
    if (auto messages = get_map(doc, automerge::kRoot, "messages"))
        if (auto list = get_list(doc, *messages, channel->id))
            orvo_ui::heap_pages::make_resident(kReadAheadHeapPerMessage * doc.length(*list));
    offer_read_ahead(doc, channel->id, read_positioned_messages(doc, channel->id, true));
}

void prefer_huge_pages_for_a_large_workspace() {
    // Below a large workspace, starting the process a second time costs more than it saves.
    std::optional<std::filesystem::path> dir = data_dir();
    if (dir && orvo_ui::persist::stored_size(kApplicationId, workspace_file(*dir)) >= kLargeWorkspaceStoredBytes)
        orvo_ui::persist::prefer_huge_pages();
}

void register_chat_action_handler(orvo_ui::App& app) {
    app.action_registry_mut().register_handler(
        "chat.action", [&app](std::string_view payload) -> orvo_ui::Status {
            ReadResult<ChatAction> action = read_chat_action(payload);
            if (!action) return orvo_ui::Status::failure(action.error());
            orvo_ui::persist::Store* store = app.store();
            if (!store) return orvo_ui::Status::failure("the workspace store is not open");
            apply_chat_action(store->document(), action.value());
            return store->flush();
        });
}

orvo_ui::LaunchConfig chat_launch_config() {
    orvo_ui::LaunchConfig config;
    config.application_id = kApplicationId;
    config.shot_names.assign(kShotSceneNames.begin(), kShotSceneNames.end());
    config.application_factory = []() -> std::unique_ptr<orvo_ui::Application> { return ChatApp::create_live(); };
    config.shot_renderer = shots::render_shot;
    config.action_registration = register_chat_action_handler;
    config.default_window_size = [] { return orvo_ui::PixelSize{1280, 800}; };
    config.detached_surfaces_supported = [] { return true; };
    config.persistence_opener = open_chat_store;
    config.text_warmup = views::warm_up_first_frame_text;
    config.start_fullscreen = false;
    config.start_maximized = false;
    config.resizable = true;
    config.allow_high_dpi = true;
    return config;
}

}  // namespace chat
