#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "store_fixture.h"

namespace {

using orvo_ui::persist::Options;
using orvo_ui::persist::Store;

constexpr int kKills = 20;

Options small_log() {
    Options options;
    options.compact_after_bytes = 4096;  // compacts every few dozen changes
    return options;
}

// The child: commits numbered changes one after another and writes each number to `report`
// once its flush has returned.
[[noreturn]] void write_until_killed(const std::filesystem::path& legacy, int first_number, int report) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    auto store = orvo_ui::persist::open_migrating("workspace", legacy, small_log());
    if (!store) ::_exit(3);
    for (int number = first_number;; ++number) {
        automerge::Document& doc = store->document();
        put_item(doc, "k" + std::to_string(number), number);
        if (number % 7 == 0) {
            auto text = doc.put_object(automerge::kRoot, "note", automerge::ObjType::Text);
            (void)doc.splice_text(*text, 0, 0, "note " + std::to_string(number));
            doc.commit();
        }
        if (!store->flush()) ::_exit(4);
        if (::write(report, &number, sizeof number) != sizeof number) ::_exit(5);
    }
}

}  // namespace

using PersistCrash = StoreFixture;

TEST_F(PersistCrash, KilledWritersLoseNoReportedChange) {
    std::random_device entropy;
    uint32_t seed = entropy();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delay_ms(1, 400);

    std::set<int> reported;
    for (int round = 0; round < kKills; ++round) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        int first_number = round * 1'000'000;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            write_until_killed(m_legacy, first_number, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);

        int number = 0;
        size_t this_round = 0;
        while (::read(pipe_fds[0], &number, sizeof number) == sizeof number) {
            reported.insert(number);
            ++this_round;
        }
        ::close(pipe_fds[0]);

        auto store = orvo_ui::persist::open_migrating("workspace", m_legacy, small_log());
        ASSERT_TRUE(store) << store.error();
        std::set<std::string> present;
        for (std::string& key : item_keys(store->document())) present.insert(std::move(key));
        size_t missing = 0;
        for (int n : reported) missing += present.count("k" + std::to_string(n)) == 0;
        ASSERT_EQ(missing, 0u) << "round " << round << " (" << this_round << " reported in it)";
    }
    EXPECT_GT(reported.size(), static_cast<size_t>(kKills));
}
