// orvo-chatctl: the workspace document of the chat data directory from the command line.
//
//   orvo-chatctl dump                       print the read model as JSON
//   orvo-chatctl apply '<ChatAction JSON>'  apply one chat action as one change
//   orvo-chatctl resources                  print the resource tree as JSON
//   orvo-chatctl invoke RESOURCE_ID ACTION_ID [--value TEXT]
//                                           run one action of one resource
//   orvo-chatctl search QUERY               print the matching search results
//
// Chat actions go through the one dispatch path (action host and executor). Views and effects
// ("open", "attach") need the chat window and fail here.
//
// Exit status: 0 on success, 1 with the error on standard error, 2 for a usage error.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include <orvo_actions/action_args.h>
#include <orvo_ui/action_host.h>

#include "actions/chat_action_definitions.h"
#include "actions/chat_dispatch.h"
#include "actions/chat_resources.h"
#include "actions/chat_search_catalog.h"
#include "actions/record_json.h"
#include "automation_json.h"
#include "chat_store.h"
#include "read_model_json.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: orvo-chatctl dump\n"
                 "       orvo-chatctl apply '<ChatAction JSON>'\n"
                 "       orvo-chatctl resources\n"
                 "       orvo-chatctl invoke RESOURCE_ID ACTION_ID [--value TEXT]\n"
                 "       orvo-chatctl search QUERY\n");
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "orvo-chatctl: %s\n", message.c_str());
    return 1;
}

int dump() {
    auto store = chat::ChatStore::open();
    if (!store) return fail(store.error());
    std::string json = chat::read_model_json(store->document(), store->identity().user_id);
    std::printf("%s\n", json.c_str());
    return 0;
}

// The change an action committed: the head that was not there before, else null.
std::string change_json(const std::vector<automerge::ChangeHash>& before, const std::vector<automerge::ChangeHash>& after) {
    for (const automerge::ChangeHash& head : after)
        if (std::find(before.begin(), before.end(), head) == before.end()) return "\"" + head.hex() + "\"";
    return "null";
}

// Runs one encoded chat action through the action host against the store's document.
int run_encoded(chat::ChatStore& store, const orvo_actions::EncodedAction& encoded, const std::string& what) {
    orvo_actions::Executor executor;
    chat::register_chat_actions(executor, store.document());
    orvo_ui::BoundDispatch bound;
    orvo_ui::ActionHost host(store.document(), executor, &bound);
    orvo_actions::ActionContext context;
    if (auto action = chat::read_chat_action(encoded.json)) context = chat::chat_action_context(action.value());
    const auto before = store.document().heads();
    orvo_actions::ActionStatus status = host.dispatch_encoded(encoded, context);
    if (!status) return fail(status.error().display());
    if (orvo_ui::Status st = store.flush(); !st) return fail(st.error());
    std::printf("{%s,\"change\":%s}\n", what.c_str(), change_json(before, store.document().heads()).c_str());
    return 0;
}

int apply(std::string_view json) {
    auto action = chat::read_chat_action(json);
    if (!action) return fail(action.error());
    auto store = chat::ChatStore::open();
    if (!store) return fail(store.error());
    const std::string what = "\"action\":\"" + std::string(chat::variant_name(action.value())) + "\"";
    return run_encoded(*store, chat::encode_chat_action(action.value()), what);
}

int resources() {
    auto store = chat::ChatStore::open();
    if (!store) return fail(store.error());
    auto roots = chat::root_resources(store->document(), {}, store->identity().user_id);
    std::printf("%s\n", chat::resources_json(roots).c_str());
    return 0;
}

int invoke(const std::string& resource_id, const std::string& action_id, const std::optional<std::string>& value) {
    auto store = chat::ChatStore::open();
    if (!store) return fail(store.error());
    auto resource = chat::resource_by_id(store->document(), {}, store->identity().user_id, resource_id);
    if (!resource) return fail("unknown resource " + resource_id);
    const orvo_actions::ActionSpec* spec = resource->find_action(action_id);
    if (!spec) return fail("unknown action " + action_id + " of " + resource_id);
    orvo_actions::ActionArgs args;
    if (value) args.set_text(std::string(orvo_actions::ActionParameter::kName), *value);
    const orvo_actions::EncodedAction encoded = spec->resolve(args);
    if (encoded.is_operation())
        return fail("\"" + spec->label() + "\" is a " + orvo_actions::operation_type_name(*encoded.operation_type) +
                    " operation and needs the chat window, which is not running");
    nlohmann::json what_json = {{"resource", resource_id}, {"action", action_id}};
    std::string what = what_json.dump();
    what = what.substr(1, what.size() - 2);
    return run_encoded(*store, encoded, what);
}

int search(std::string_view query) {
    auto store = chat::ChatStore::open();
    if (!store) return fail(store.error());
    const orvo_ui::SearchCatalog catalog = chat::build_chat_catalog(store->document());
    std::vector<orvo_ui::SearchHit> hits;
    std::optional<orvo_ui::SearchCursor> cursor;
    do {
        orvo_ui::SearchPage page = catalog.query_page(query, cursor);
        for (auto& hit : page.hits) hits.push_back(std::move(hit));
        cursor = page.next;
    } while (cursor);
    std::printf("%s\n", chat::search_hits_json(hits).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string_view command = argv[1];
    if (command == "dump" && argc == 2) return dump();
    if (command == "apply" && argc == 3) return apply(argv[2]);
    if (command == "resources" && argc == 2) return resources();
    if (command == "search" && argc == 3) return search(argv[2]);
    if (command == "invoke" && argc == 4) return invoke(argv[2], argv[3], std::nullopt);
    if (command == "invoke" && argc == 6 && std::string_view(argv[4]) == "--value") return invoke(argv[2], argv[3], argv[5]);
    return usage();
}
