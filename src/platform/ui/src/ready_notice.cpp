#include "ready_notice.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

namespace orvo_ui::ready_notice {

namespace {

int g_fd = -1;

}  // namespace

void take_from_environment() {
    const char* value = std::getenv("ORVO_UI_READY_FD");
    if (!value) return;
    std::string text = value;
    unsetenv("ORVO_UI_READY_FD");
    char* end = nullptr;
    long fd = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || fd < 3 || fd > 65535) return;
    int flags = fcntl(static_cast<int>(fd), F_GETFD);
    if (flags < 0) return;
    fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    g_fd = static_cast<int>(fd);
}

void send() {
    if (g_fd < 0) return;
    // A launcher that has gone away must not take us with it: SIGPIPE stays blocked for the write,
    // and one it raised is taken before the old mask returns.
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    static constexpr char kLine[] = "ready\n";
    ssize_t written;
    do written = write(g_fd, kLine, sizeof kLine - 1);
    while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EPIPE && !sigismember(&previous, SIGPIPE)) {
        timespec no_wait{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(g_fd);
    g_fd = -1;
}

}  // namespace orvo_ui::ready_notice
