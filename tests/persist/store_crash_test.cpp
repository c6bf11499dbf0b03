/*
 * Kills a child process at random moments while it keeps sending chat messages into a store, then
 * reopens the store and checks that every message the child reported as flushed is still there,
 * along with the reaction on every fifth one. The child writes a number to the pipe only after
 * flush() has returned, so the reported numbers are the least that must survive. All rounds share
 * one store, so each later round also checks the messages of every earlier round.
 */
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "doc/apply_chat_action.h"
#include "doc/read_model.h"
#include "doc/seeds.h"
#include "store_fixture.h"

namespace {

using orvo_ui::persist::Options;
using orvo_ui::persist::Store;

constexpr int kKills = 20;

Options small_log() {
    Options options;
    // With a small threshold, compactions run during the test, so some kills can land while one is
    // in progress.
    options.compact_after_bytes = 4096;  // compacts every few dozen changes
    return options;
}

std::string message_id(int number) { return "m_" + std::to_string(number); }

// The child: sends numbered messages (now and then with a reaction) into "general", each a
// chat action committed as one change, and writes each number to `report` once its flush
// has returned.
[[noreturn]] void send_until_killed(const std::filesystem::path& legacy, int first_number, int report) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    auto store = orvo_ui::persist::open_migrating("workspace", legacy, small_log());
    // Exit codes 3, 4 and 5 mean the open, a flush or a report failed; the parent's WIFSIGNALED
    // check turns any of them into a failure.
    if (!store) ::_exit(3);
    automerge::Document& doc = store->document();
    chat::seed_starter(doc, "u_crash", "Crash", "CR");
    for (int number = first_number;; ++number) {
        chat::apply_chat_action(doc, chat::ChatAction{chat::ChatAction::SendMessage{
                                         .channel = "c_general",
                                         .id = message_id(number),
                                         .author = "u_crash",
                                         .ts = 1'700'000'000 + number,
                                         .text = "message " + std::to_string(number)}});
        if (number % 5 == 0)
            chat::apply_chat_action(doc, chat::ChatAction{chat::ChatAction::AddReaction{
                                             .channel = "c_general", .msg = message_id(number), .emoji = "👍", .user = "u_crash"}});
        if (!store->flush()) ::_exit(4);
        // A number in the pipe promises that its message, and its reaction when there is one, was
        // on disk before the kill.
        if (::write(report, &number, sizeof number) != sizeof number) ::_exit(5);
    }
}

}  // namespace

using PersistCrash = StoreFixture;

TEST_F(PersistCrash, KilledSendersLoseNoReportedAction) {
    std::random_device entropy;
    uint32_t seed = entropy();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delay_ms(1, 400);

    std::set<int> reported;
    for (int round = 0; round < kKills; ++round) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        // Each round counts from its own million, so ids from different rounds never collide;
        // round 3, for example, starts at "m_3000000".
        int first_number = round * 1'000'000;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            send_until_killed(m_legacy, first_number, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        // The kill comes after a random 1 to 400 ms; the seed is traced so that a failing run can
        // be repeated.
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that ended without a signal stopped through one of its own exit codes.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);

        int number = 0;
        size_t this_round = 0;
        // Reads until end of file: the parent closed its write end and the child is dead, so read
        // returns 0 once the pipe is drained.
        while (::read(pipe_fds[0], &number, sizeof number) == sizeof number) {
            reported.insert(number);
            ++this_round;
        }
        ::close(pipe_fds[0]);

        auto store = orvo_ui::persist::open_migrating("workspace", m_legacy, small_log());
        ASSERT_TRUE(store) << store.error();
        std::set<std::string> present;
        std::set<std::string> reacted;
        for (chat::Message& message : chat::read_messages(store->document(), "c_general")) {
            if (!message.reactions.empty()) reacted.insert(message.id);
            present.insert(std::move(message.id));
        }
        size_t missing = 0;
        // reported covers every round so far, so this checks all earlier messages as well as this
        // round's.
        for (int n : reported) {
            missing += present.count(message_id(n)) == 0;
            missing += n % 5 == 0 && reacted.count(message_id(n)) == 0;
        }
        ASSERT_EQ(missing, 0u) << "round " << round << " (" << this_round << " reported in it)";
    }
    // More reported numbers than rounds shows that the child usually got past flushes before it
    // was killed.
    EXPECT_GT(reported.size(), static_cast<size_t>(kKills));
}
