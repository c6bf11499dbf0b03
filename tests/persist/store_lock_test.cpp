/*
 * Checks that a store held open, by this process or by another one, refuses a second open with an
 * error that names the holder's pid. The refusal must leave the store's files as they were, and
 * the store must open again once the holding process is gone.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store_fixture.h"

namespace {

using orvo_ui::persist::Store;

// A child process that opens the store, reports on `ready`, and holds it until killed.
pid_t start_holder(const std::filesystem::path& legacy, int ready) {
    pid_t pid = ::fork();
    // The parent returns with the child's pid; only the child goes on to open the store.
    if (pid != 0) return pid;
    auto store = orvo_ui::persist::open_migrating("workspace", legacy);
    char answer = store ? 'y' : 'n';
    (void)::write(ready, &answer, 1);
    // The child never returns, so it holds the store until it is killed.
    for (;;) ::pause();
}

}  // namespace

using PersistLock = StoreFixture;

TEST_F(PersistLock, ASecondHolderIsRefusedAndChangesNothing) {
    Store first = open_ok();
    put_item(first.document(), "k", 1);
    ASSERT_TRUE(first.flush());
    auto before = read_bytes(m_store_dir / "changes.log");

    auto second = orvo_ui::persist::open_migrating("workspace", m_legacy);
    ASSERT_FALSE(second);
    // Here the holder is this very process, so the pid named is getpid().
    EXPECT_EQ(second.error(),
              "the store " + m_store_dir.string() + " is in use by another process (pid " + std::to_string(::getpid()) + ")");
    EXPECT_EQ(read_bytes(m_store_dir / "changes.log"), before);
    // Only the log and the lock exist, so the refused open created no file.
    EXPECT_EQ(files_in_store(), (std::vector<std::string>{"changes.log", "lock"}));
}

TEST_F(PersistLock, AnotherProcessHoldsTheStoreUntilItEnds) {
    { Store created = open_ok(); }
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t holder = start_holder(m_legacy, pipe_fds[1]);
    ASSERT_GT(holder, 0);
    char answer = 0;
    // Waits until the child has opened the store, so the refusal below cannot race it.
    ASSERT_EQ(::read(pipe_fds[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');

    auto refused = orvo_ui::persist::open_migrating("workspace", m_legacy);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("in use by another process (pid " + std::to_string(holder) + ")"), std::string::npos)
        << refused.error();

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    // Once the holder is killed and reaped, its hold is gone and the store opens again.
    EXPECT_TRUE(orvo_ui::persist::open_migrating("workspace", m_legacy));
}
