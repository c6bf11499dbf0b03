// One orvo-chat store syncing with a sync server, driven line by line for the three-party test:
//   sync_party DATA_DIR SERVER_URL [DOCUMENT_ID]
// Prints {"document_id": ...} first, then answers each command with one JSON line:
//   seed NAME        seed a starter workspace for person NAME
//   send TEXT        send TEXT as a message (to the first channel that has messages, else "general")
//   texts            {"texts": [...every message text...], "connected": bool, "in_sync": bool}
//   quit
// Between commands it polls the sync client every few milliseconds and flushes the store.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "doc/message_store.h"
#include "doc/seeds.h"
#include "orvo_ui/persist.h"
#include "sync/server_sync.h"

namespace {

// Walks the root "messages" map, treating each key as a channel whose value is a list of message
// objects, and collects each item's "text" field in channel-key order and then list order. It
// returns an empty vector when there is no messages map, and skips non-object channels, non-object
// items and items without text.
std::vector<std::string> message_texts(const automerge::Document& doc) {
    std::vector<std::string> texts;
    auto messages = doc.get(automerge::kRoot, "messages");
    if (!messages || !messages->is_object) return texts;
    for (const std::string& channel : doc.keys(messages->obj)) {
        auto list = doc.get(messages->obj, channel);
        if (!list || !list->is_object) continue;
        for (const automerge::Value& item : doc.list_items(list->obj)) {
            if (!item.is_object) continue;
            auto text = doc.get(item.obj, "text");
            if (!text) continue;
            // A text field can be a text object, read through doc.text, or a plain string scalar;
            // any other scalar type is left out.
            if (text->is_object) texts.push_back(doc.text(text->obj));
            else if (text->scalar.type == automerge::ScalarType::String) texts.push_back(text->scalar.bytes);
        }
    }
    return texts;
}

// Returns the first key of the root "messages" map, in the order doc.keys gives. It falls back to
// "general" when the map is missing, is not an object, or has no keys.
std::string first_channel(const automerge::Document& doc) {
    auto messages = doc.get(automerge::kRoot, "messages");
    if (messages && messages->is_object) {
        auto keys = doc.keys(messages->obj);
        if (!keys.empty()) return keys.front();
    }
    return "general";
}

}  // namespace

int main(int argc, char** argv) {
    // Fewer than two arguments after the program name prints usage and exits with status 2; store
    // errors below exit with 1.
    if (argc < 3) {
        std::fprintf(stderr, "usage: sync_party DATA_DIR SERVER_URL [DOCUMENT_ID]\n");
        return 2;
    }
    std::filesystem::path data = argv[1];
    // The store file is workspace.automerge inside DATA_DIR; a failed open prints the store's
    // error text and exits 1.
    auto store = orvo_ui::persist::open_migrating("workspace", data / "workspace.automerge");
    if (!store) {
        std::fprintf(stderr, "sync_party: %s\n", store.error().c_str());
        return 1;
    }
    // An optional DOCUMENT_ID replaces the store's id before it is read back and printed.
    if (argc > 3) {
        if (auto st = store->set_document_id(argv[3]); !st) {
            std::fprintf(stderr, "sync_party: %s\n", st.error().c_str());
            return 1;
        }
    }
    // The id line is written before any command is read, and std::endl flushes it so a reader on
    // the pipe sees it at once.
    std::string document_id = *store->document_id();
    std::cout << nlohmann::json{{"document_id", document_id}}.dump() << std::endl;

    chat::sync::ServerSyncOptions options;
    options.url = argv[2];
    options.document_id = document_id;
    // Reconnect backoff is held between 50 and 500 ms.
    options.backoff_min = std::chrono::milliseconds(50);
    options.backoff_max = std::chrono::milliseconds(500);
    chat::sync::ServerSync sync(options);
    automerge::Document& doc = store->document();

    std::string pending;
    for (;;) {
        // Each pass polls the sync client first, and flushes the store only when poll reports
        // true.
        if (sync.poll(doc)) (void)store->flush();
        pollfd in{0, POLLIN, 0};
        // Waits at most 5 ms for stdin; on timeout or error it loops back, so syncing continues
        // while no command arrives.
        if (::poll(&in, 1, 5) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(0, buffer, sizeof buffer);
        // End of input or a read error ends the process with status 0.
        if (n <= 0) return 0;
        // Reads can split or join lines, so bytes collect in pending and only complete lines are
        // handled; a trailing partial line waits for the next read.
        pending.append(buffer, static_cast<size_t>(n));
        size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            // The command is the text before the first space and the argument is everything after
            // that one space. For example, "send hello world" gives "send" and "hello world",
            // while "texts" gives an empty argument.
            std::string command = line.substr(0, line.find(' '));
            std::string argument = line.size() > command.size() ? line.substr(command.size() + 1) : std::string{};
            nlohmann::json reply = nlohmann::json::object();
            if (command == "seed") {
                // For "seed Ana" this passes "u_Ana", "Ana" and "An"; a one-letter or empty name
                // passes itself as the third value.
                reply["seeded"] = chat::seed_starter(doc, "u_" + argument, argument, argument.substr(0, 2));
            } else if (command == "send") {
                chat::MessageRecord record;
                // Sent messages always carry author "u_party" and a timestamp in milliseconds
                // since the epoch.
                record.author = "u_party";
                record.ts = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
                record.text = argument;
                reply["id"] = chat::insert_new_message(doc, first_channel(doc), record);
                // The insert is committed before the flush below.
                doc.commit();
            } else if (command == "texts") {
                reply["texts"] = message_texts(doc);
                reply["connected"] = sync.status().connected;
                reply["in_sync"] = sync.status().in_sync;
            } else if (command == "quit") {
                (void)store->flush();
                return 0;
            } else {
                // An unknown command gets an error reply and the loop keeps running.
                reply["error"] = "unknown command " + command;
            }
            (void)store->flush();
            std::cout << reply.dump() << std::endl;
        }
    }
}
