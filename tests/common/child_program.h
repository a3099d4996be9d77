// One of our programs started as a child process, for the tests whose subject is the process
// itself: signals, kills, exit codes of a program that may leave with _Exit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom::testsupport {

class ChildProgram {
public:
    // Starts args[0] with the rest as its arguments; standard error goes to `stderrPath` (or
    // nowhere when empty), standard output nowhere.
    ChildProgram(const std::vector<std::string>& args, const std::string& stderrPath);
    // A child still running is killed and reaped.
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    void Signal(int signal) const;
    // Waits for the child's end: its exit code, or minus the signal that ended it.
    int Wait();
    // Waits at most `bound` for the child's end: its code as Wait gives it; none while it runs.
    std::optional<int> WaitFor(std::chrono::milliseconds bound);

private:
    int Reaped(int status);

    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace tessaloom::testsupport
