/*
 * Forks and execs a program with an exact environment and optional dropped identity. It collects
 * standard output and standard error at the same time until both pipes close, then reaps the
 * child. exit_status stays -1 when the pipes cannot be made or the child does not exit normally.
 */
#include "run_program.h"

#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, std::optional<unsigned> uid) {
    ProgramRun run;
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return run;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        // Supplementary groups are cleared and the gid set while still root; after setuid those
        // calls would fail. The group id reuses the uid's number. Exit code 126 marks a failed
        // drop.
        if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // Both pipes are polled together so that a full stderr pipe cannot block the child while
    // stdout is being read, and the other way round.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is included so that the end-of-file read happens and the descriptor is
            // closed. Entries set to -1 are ignored by poll.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // Zero bytes (end of file) or an error closes that stream; the loop ends when both are
            // closed.
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code is taken only on a normal exit; a signal leaves -1.
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    return run;
}
