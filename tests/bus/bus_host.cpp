// A stand-in for the chat window in tests: holds the data directory's store and serves the
// session-bus object, running each request through the automation service on its own thread.
// View and effect operations are written to standard output as "operation <kind> <json>".
// Prints "ready <bus name>" once serving; quits on SIGTERM or SIGINT.

#include <csignal>
#include <cstdio>

#include <orvo_actions/executor.h>
#include <orvo_ui/action_host.h>

#include "actions/bus/automation_service.h"
#include "actions/bus/bus_server.h"
#include "actions/bus/chat_store.h"
#include "actions/chat_dispatch.h"
#include "doc/data_dir.h"
#include "records/record_json.h"

namespace {

volatile std::sig_atomic_t g_quit = 0;

void on_signal(int) { g_quit = 1; }

}  // namespace

int main() {
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    auto store = chat::ChatStore::open();
    if (!store) {
        std::fprintf(stderr, "bus host: %s\n", store.error().c_str());
        return 1;
    }
    orvo_actions::Executor executor;
    chat::register_chat_actions(executor, store->document(),
                                [](const chat::ChatOperation& operation, orvo_actions::OperationType type) {
                                    std::printf("operation %s %s\n", orvo_actions::operation_type_name(type),
                                                chat::to_json_text(operation).c_str());
                                    std::fflush(stdout);
                                    return orvo_actions::ActionStatus::ok();
                                });
    orvo_ui::BoundDispatch bound;
    orvo_ui::ActionHost host(store->document(), executor, &bound);
    chat::ChatCatalogCache catalog;

    auto server = chat::BusServer::start(*chat::data_dir());
    if (!server) {
        std::fprintf(stderr, "bus host: %s\n", server.error().c_str());
        return 1;
    }
    std::printf("ready %s\n", server.value()->bus_name().c_str());
    std::fflush(stdout);

    while (!g_quit) {
        server.value()->wait_for_request(std::chrono::milliseconds(50));
        server.value()->poll([&](const chat::AutomationRequest& request) {
            chat::AutomationTarget target{store->document(), host, store->identity().user_id};
            target.catalog = &catalog;
            target.runs_operations = true;
            target.commit = [&store] { return store->flush(); };
            return chat::run_automation_request(target, request);
        });
    }
    return 0;
}
