/*
 * Starts a program with posix_spawn and keeps its pid, so a test can signal it, wait for it with
 * or without a bound, and learn how it ended. Every wait that collects the child goes through
 * Reaped, which marks it reaped, so Signal and the destructor leave an already collected pid
 * alone.
 */
#include "common/child_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace tessaloom::testsupport {

ChildProgram::ChildProgram(const std::vector<std::string>& args, const std::string& stderrPath) {
    // argv needs mutable char pointers, so they point into this local copy, which lives past the
    // posix_spawn call that hands them to the child.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                     stderrPath.empty() ? "/dev/null" : stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // argv[0] is taken as a path, with no PATH search; when the spawn fails pid_ stays -1 and
    // Started() is false.
    if (!argv.empty() && argv[0] != nullptr &&
        ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProgram::~ChildProgram() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
}

void ChildProgram::Signal(int signal) const {
    if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

int ChildProgram::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    // A signal arriving during the wait interrupts waitpid with EINTR; the wait is then simply
    // retried.
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return Reaped(status);
}

std::optional<int> ChildProgram::WaitFor(std::chrono::milliseconds bound) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        // With WNOHANG, 0 means the child still runs, so this polls every 5 ms until the deadline.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) return Reaped(status);
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int ChildProgram::Reaped(int status) {
    reaped_ = true;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // For example, exit(3) gives 3 and a SIGKILL gives -9.
    return WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
}

}  // namespace tessaloom::testsupport
