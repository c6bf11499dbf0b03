// orvo-chatctl: the chat's automation from the command line.
//
//   orvo-chatctl dump                       print the read model as JSON
//   orvo-chatctl apply '<ChatAction JSON>'  apply one chat action as one change
//   orvo-chatctl resources                  print the resource tree as JSON
//   orvo-chatctl invoke RESOURCE_ID ACTION_ID [--value TEXT]
//                                           run one action of one resource
//   orvo-chatctl search QUERY               print the matching search results
//   orvo-chatctl invite | join INVITE | sync --once | sync-server [URL|none]
//                                           share the workspace with teammates (see README)
//
// When a chat instance serves the data directory on the session bus, every command goes to it,
// so changes show in its window and views and effects ("open", "attach") run there; of the
// sharing commands, invite and sync-server go to its sync, join points to its quick switcher. Otherwise
// the command works on the data directory's store, seeding it first when it never was; chat
// actions go through the one dispatch path (action host and executor), and views and effects
// fail since they need the window.
//
// Exit status: 0 on success, 1 with the error on standard error, 2 for a usage error. An apply
// or invoke whose action was refused (a failed check, a missing channel or message) changed
// nothing and exits 1 with "refused: {reason}"; a valid action that changes nothing exits 0.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <orvo_actions/executor.h>
#include <orvo_ui/action_host.h>

#include "actions/bus/automation_service.h"
#include "actions/bus/bus_client.h"
#include "actions/bus/chat_store.h"
#include "actions/chat_dispatch.h"
#include "doc/data_dir.h"
#include "records/record_json.h"
#include "sync/sync_commands.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: orvo-chatctl dump\n"
                 "       orvo-chatctl apply '<ChatAction JSON>'\n"
                 "       orvo-chatctl resources\n"
                 "       orvo-chatctl invoke RESOURCE_ID ACTION_ID [--value TEXT]\n"
                 "       orvo-chatctl search QUERY\n"
                 "       orvo-chatctl invite\n"
                 "       orvo-chatctl join INVITE|automerge:ID\n"
                 "       orvo-chatctl sync --once\n"
                 "       orvo-chatctl sync-server [URL|none]\n");
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "orvo-chatctl: %s\n", message.c_str());
    return 1;
}

// Part of the store could not be read: the command goes on with the rest, and says so.
void report_damage(const orvo_ui::persist::Store& store) {
    if (const auto& damage = store.damage()) std::fprintf(stderr, "%s\n", orvo_ui::persist::damage_text(*damage).c_str());
}

int answer(const orvo_base::Result<std::string>& result) {
    if (!result) return fail(result.error());
    std::printf("%s\n", result.value().c_str());
    return 0;
}

std::optional<chat::AutomationRequest> parse(int argc, char** argv) {
    using chat::AutomationRequest;
    if (argc < 2) return std::nullopt;
    const std::string_view command = argv[1];
    if (command == "dump" && argc == 2) return AutomationRequest::dump();
    if (command == "apply" && argc == 3) return AutomationRequest::apply(argv[2]);
    if (command == "resources" && argc == 2) return AutomationRequest::resources();
    if (command == "search" && argc == 3) return AutomationRequest::search(argv[2]);
    if (command == "invoke" && argc == 4) return AutomationRequest::invoke(argv[2], argv[3]);
    if (command == "invoke" && argc == 6 && std::string_view(argv[4]) == "--value")
        return AutomationRequest::invoke(argv[2], argv[3], std::string(argv[5]));
    return std::nullopt;
}

// A path to attach is the caller's: it is resolved here, against this shell's directory, must
// be a regular file, and is shown, so the window imports exactly the file meant.
std::optional<std::string> resolve_attachment_path(chat::AutomationRequest& request) {
    if (request.command != chat::AutomationRequest::Command::Invoke || request.action_id != "attach" ||
        !request.value || request.value->empty())
        return std::nullopt;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(*request.value, error);
    if (error) return "cannot attach " + *request.value + ": " + error.message();
    if (!std::filesystem::is_regular_file(resolved, error))
        return "cannot attach " + *request.value + ": not a regular file";
    request.value = resolved.string();
    std::fprintf(stderr, "orvo-chatctl: attaching %s\n", request.value->c_str());
    return std::nullopt;
}

int run_on_store(const chat::AutomationRequest& request) {
    auto store = chat::ChatStore::open();
    if (!store) return fail(store.error());
    report_damage(store->persisted());
    orvo_actions::Executor executor;
    chat::register_chat_actions(executor, store->document());
    orvo_ui::BoundDispatch bound;
    orvo_ui::ActionHost host(store->document(), executor, &bound);
    chat::AutomationTarget target{store->document(), host, store->identity().user_id};
    target.commit = [&store] { return store->flush(); };
    return answer(chat::run_automation_request(target, request));
}

bool is_sync_command(std::string_view command) {
    return command == "invite" || command == "join" || command == "sync" || command == "sync-server";
}

// While a window holds the store, invite and sync-server go to its sync; join belongs to its
// quick switcher and sync --once waits for the window to be closed.
int run_sync_in_window(chat::BusClient& client, int argc, char** argv) {
    const std::string_view command = argv[1];
    if (command == "invite" && (argc == 2 || (argc == 3 && std::string_view(argv[2]) == "--no-wait")))
        return answer(client.call(chat::AutomationRequest::invite()));
    if (command == "sync-server" && argc <= 3)
        return answer(client.call(chat::AutomationRequest::sync_server(
            argc == 3 ? std::optional<std::string>(argv[2]) : std::nullopt)));
    if (command == "join")
        return fail("a chat window holds this data directory; join from its quick switcher (Ctrl+K, \"Join workspace…\")");
    if (command == "invite" || command == "sync-server") return usage();
    return fail("a chat window holds this data directory and syncs it already; close it to run sync --once");
}

// The sharing commands work on the store itself unless a window holds it.
int run_sync(int argc, char** argv) {
    const std::optional<std::filesystem::path> dir = chat::data_dir();
    if (!dir) return fail("no chat data directory: set ORVO_CHAT_DATA (or HOME)");
    auto instance = chat::BusClient::find(*dir);
    if (!instance) return fail(instance.error());
    if (instance.value()) return run_sync_in_window(*instance.value(), argc, argv);
    auto store = chat::ChatStore::open();
    if (!store) return fail(store.error());
    report_damage(store->persisted());
    chat::sync::CommandContext context{store->persisted(), std::cout, std::cerr};
    const std::vector<std::string> args(argv + 1, argv + argc);
    int status = chat::sync::run_sync_command(context, args);
    return status == 2 ? usage() : status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && is_sync_command(argv[1])) return run_sync(argc, argv);
    std::optional<chat::AutomationRequest> request = parse(argc, argv);
    if (!request) return usage();
    if (auto refused = resolve_attachment_path(*request)) return fail(*refused);
    // Bad action JSON is refused before anything is reached or created.
    if (request->command == chat::AutomationRequest::Command::Apply) {
        if (auto action = chat::read_chat_action(request->action_json); !action) return fail(action.error());
    }
    const std::optional<std::filesystem::path> dir = chat::data_dir();
    if (!dir) return fail("no chat data directory: set ORVO_CHAT_DATA (or HOME)");

    auto instance = chat::BusClient::find(*dir);
    if (!instance) return fail(instance.error());
    if (instance.value()) {
        chat::BusClient& client = *instance.value();
        orvo_base::Result<std::string> result = client.call(*request);
        // An instance that quit before the call reached it did nothing: the store is free now.
        if (result || !client.gone()) return answer(result);
    }
    return run_on_store(*request);
}
