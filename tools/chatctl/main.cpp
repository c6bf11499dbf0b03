// orvo-chatctl: the workspace document of the chat data directory from the command line.
//
//   orvo-chatctl dump                       print the read model as JSON
//   orvo-chatctl apply '<ChatAction JSON>'  apply one chat action as one change
//
// Exit status: 0 on success, 1 with the error on standard error, 2 for a usage error.

#include <cstdio>
#include <string>
#include <string_view>

#include "actions/record_json.h"
#include "chat_store.h"
#include "doc/apply_chat_action.h"
#include "read_model_json.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: orvo-chatctl dump\n"
                 "       orvo-chatctl apply '<ChatAction JSON>'\n");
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

int apply(std::string_view json) {
    auto action = chat::read_chat_action(json);
    if (!action) return fail(action.error());
    auto store = chat::ChatStore::open();
    if (!store) return fail(store.error());
    auto change = chat::apply_chat_action(store->document(), action.value());
    if (orvo_ui::Status st = store->flush(); !st) return fail(st.error());
    std::string change_text = change ? "\"" + change->hex() + "\"" : "null";
    std::printf("{\"action\":\"%s\",\"change\":%s}\n", std::string(chat::variant_name(action.value())).c_str(),
                change_text.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string_view command = argv[1];
    if (command == "dump" && argc == 2) return dump();
    if (command == "apply" && argc == 3) return apply(argv[2]);
    return usage();
}
