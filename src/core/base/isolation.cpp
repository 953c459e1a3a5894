/*
 * Runs a piece of work in a forked child and carries its result back over a pipe as one tagged
 * byte string. The parent forks under an exclusive lock, reads until end of file or the deadline,
 * reaps the child, and only then returns the bytes or throws an Error. ForkGuard holders take the
 * same mutex shared, so a fork waits until they have let go.
 */
#include "core/base/isolation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>

#include "core/base/error.h"

// Present only in sanitizer builds (weak, so null elsewhere).
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

namespace varelix {
namespace {

void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

[[noreturn]] void child_main(int fd, const std::function<std::string()>& work) {
    // A fault here ends the child plainly: handlers the parent installed (a fuzzer's crash
    // handler, a sanitizer's death callback) must not run in it.
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) ::signal(sig, SIG_DFL);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    // The first byte says how the work ended: 'O' with its bytes, 'E' with an Error's text.
    std::string out;
    try {
        out = "O" + work();
    } catch (const Error& e) {
        out = std::string("E") + e.what();
    } catch (...) {
        ::_exit(3);
    }
    write_all(fd, out.data(), out.size());
    ::close(fd);
    // No destructors or exit handlers of the parent's objects run in the child.
    ::_exit(0);
}

std::shared_mutex& fork_mutex() {
    static std::shared_mutex m;
    return m;
}

}  // namespace

ForkGuard::ForkGuard() : lock_(fork_mutex()) {}

std::string run_isolated(const std::function<std::string()>& work, std::chrono::milliseconds time_limit,
                         std::string_view what) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw Error(std::string(what) + " could not start: " + std::strerror(errno));
    pid_t pid = -1;
    {
        std::unique_lock<std::shared_mutex> no_guard_held(fork_mutex());
        pid = ::fork();
    }
    if (pid < 0) {
        // Saved first because the close calls may overwrite errno.
        const int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw Error(std::string(what) + " could not start: " + std::strerror(err));
    }
    if (pid == 0) {
        ::close(fds[0]);
        child_main(fds[1], work);
    }
    ::close(fds[1]);

    // The parent has closed its own write end by now; otherwise read could never report end of
    // file.
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    bool timed_out = false;
    char buf[1 << 16];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Each wait is capped at one second, so a long time limit fits poll's int argument; the
        // next turn works out the time left again.
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (rc < 0 && errno != EINTR) break;
        if (rc <= 0) continue;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    // Killed before waitpid, which would otherwise wait as long as the hung work runs.
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the signal check, or the SIGKILL sent above would be reported as an unexpected
    // stop. The limit is cut to whole seconds: 1500 ms reads as 1.
    if (timed_out)
        throw Error(std::string(what) + " did not finish within " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time_limit).count()) + " seconds");
    if (WIFSIGNALED(status))
        throw Error(std::string(what) + " stopped unexpectedly: signal " + std::to_string(WTERMSIG(status)) + " (" +
                    strsignal(WTERMSIG(status)) + ")");
    // Work that returns an empty string still sends its 'O', so receiving nothing at all means the
    // child failed even if its exit status is 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.empty())
        throw Error(std::string(what) + " stopped unexpectedly: exit status " +
                    std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    if (got[0] == 'E') throw Error(got.substr(1));
    return got.substr(1);
}

}  // namespace varelix
