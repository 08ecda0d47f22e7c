// A child process that cannot outlive the test that started it.
//
// Each child runs in its own process group and is killed by the kernel when
// the test process dies, however it dies (PR_SET_PDEATHSIG); the test process
// also kills every live child group on a fatal signal and at exit(). The
// child's standard output and error go to temporary files that the test reads
// back, never to the test's own streams, so a stray child cannot hold the
// test runner's output pipe open. Used by the end-to-end tests only.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace e2e {

class ChildProcess {
public:
    // Starts `program` with `arguments` (not counting argv[0]). `environment`
    // changes the test's own environment for the child: "NAME=value" sets a
    // variable, a bare "NAME" removes it. `keepFd`, when not negative, is an
    // inherited descriptor that stays open in the child as descriptor 3 (every
    // other descriptor above 2 is closed).
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, int keepFd = -1);
    // Kills the child's whole process group and reaps the child.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Started() const { return pid_ > 0; }

    // Waits up to `seconds` for the child to end. Its exit status (128 + the
    // signal number when a signal ended it), or nothing while it still runs.
    std::optional<int> WaitForExit(double seconds);
    bool Running() { return !WaitForExit(0).has_value(); }

    // Asks the child to end (SIGTERM), waits up to `seconds`, then kills its
    // whole group. Returns the exit status.
    int Stop(double seconds);

    // Everything the child wrote so far.
    std::string Stdout() const;
    std::string Stderr() const;

private:
    void KillGroup();

    pid_t pid_ = -1;
    std::optional<int> status_;
    int stdout_ = -1, stderr_ = -1; // unlinked temporary files, owned
};

// Sleeps; the harness's waits poll with it, always bounded by a deadline.
void SleepSeconds(double seconds);

} // namespace e2e
