/*
 * Generates the workspaces the application benchmarks open: an automerge document is seeded, given
 * 49 extra text channels and the requested number of messages, saved as a file and then imported
 * through open_migrating into the directory's store, which is compacted. generate runs all of this
 * in a forked child and aborts the caller when the child fails or dies, so the caller's memory
 * carries nothing from the generation. data_dir names the directory per prefix and message count,
 * and callers generate into it before any benchmark opens it.
 */
#include "bench_workspace.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <orvo_ui/persist.h>

#include "doc/apply_chat_action.h"
#include "doc/message_store.h"
#include "doc/seeds.h"

namespace bench_workspace {

namespace fs = std::filesystem;

namespace {

constexpr int kChannels = 50;
constexpr int kBusyChannelMessages = 5'000;

void write_workspace(int messages, const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    automerge::Document doc;
    chat::seed_starter(doc, "u_bench", "Bench", "BE");
    // Channels c_bench_1 to c_bench_49; index 0 stands for c_general, which the seeded starter
    // supplies.
    for (int c = 1; c < kChannels; ++c)
        chat::apply_chat_action(doc, chat::ChatAction{chat::ChatAction::CreateChannel{
                                         .workspace = "ws_home",
                                         .category = "cat_home_text",
                                         .id = "c_bench_" + std::to_string(c),
                                         .name = "channel-" + std::to_string(c),
                                         .kind = chat::ChannelKind::Text}});
    // Per channel, the id of the latest message that is not a reply; empty until that channel gets
    // one.
    std::string root[kChannels];
    for (int m = 0; m < messages; ++m) {
        // The first 5,000 messages go to channel 0, the rest round-robin over 1 to 49: m = 5000
        // goes to 1, m = 5048 to 49, m = 5049 back to 1.
        int c = m < kBusyChannelMessages ? 0 : 1 + (m - kBusyChannelMessages) % (kChannels - 1);
        std::string channel = c == 0 ? "c_general" : "c_bench_" + std::to_string(c);
        std::string id = "m_" + std::to_string(1'000'000 + m);
        chat::MessageRecord record;
        record.author = "u_person" + std::to_string(m % 8);
        record.ts = 1'782'400'000 + m * 7;
        record.text = "message " + std::to_string(m) + " about the layout of the release notes and what comes next";
        // A message with m % 5 == 4 replies to its channel's current root when one exists,
        // otherwise it becomes the root: m = 0 to 3 each become the root of c_general, and m = 4
        // replies to m_1000003.
        if (m % 5 == 4 && !root[c].empty())
            record.parent = root[c];
        else
            root[c] = id;
        // Every sixth message, from m = 0 on, carries one reaction from two users.
        if (m % 6 == 0) record.reactions = {{"\xF0\x9F\x91\x8D", {"u_person1", "u_person2"}}};
        chat::append_message(doc, channel, id, record);
        // Committing every thousand appends splits the history into several changes; the final
        // commit takes the remainder.
        if (m % 1000 == 999) doc.commit();
    }
    doc.commit();
    auto bytes = doc.save();
    std::ofstream(dir / "workspace.automerge", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The first open imports the file; the measured opens read the store's snapshot.
    auto store = orvo_ui::persist::open_migrating(kStoreName, dir / "workspace.automerge");
    // An abort in the child ends it by a signal, which generate reports as a failure in the
    // parent.
    if (!store || !store->compact()) std::abort();
}

}  // namespace

fs::path data_dir(const char* prefix, int messages) {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp ? tmp : "/tmp") / (std::string(prefix) + "-" + std::to_string(messages));
}

void generate(int messages, const fs::path& dir) {
    // Flushing before fork keeps buffered output from being written once by the parent and again
    // by the child.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        write_workspace(messages, dir);
        std::fflush(nullptr);
        // _exit skips the copied process's atexit handlers and static destructors, so only the
        // explicit flush before it writes anything out.
        _exit(0);
    }
    int status = 0;
    // Fork failure, a failed wait, death by signal and a nonzero exit status all abort the caller.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench: generating the %d-message workspace failed\n", messages);
        std::abort();
    }
}

}  // namespace bench_workspace
