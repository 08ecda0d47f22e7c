// Child processes of the end-to-end tests: start, wait, capture, and the
// safety nets that kill them when the test process ends unexpectedly.
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace e2e {

void SleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

namespace {

// Process groups of the live children, read by the signal handler and the
// exit handler (so plain atomics, no allocation).
constexpr int cMaxChildren = 16;
std::atomic<pid_t> gGroups[cMaxChildren];

void KillAllGroups()
{
    for (std::atomic<pid_t>& g : gGroups) {
        const pid_t pid = g.load();
        if (pid > 0) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
    }
}

void OnFatalSignal(int signal)
{
    KillAllGroups();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// Installed once: an exit handler (Xlib's fatal I/O error handler, for one,
// ends the process with exit()) and handlers for the signals that end a
// process, where nobody else (such as a sanitizer) handles them already. The
// children's own PR_SET_PDEATHSIG covers SIGKILL and everything else.
void InstallSafetyNets()
{
    static const bool installed = [] {
        std::atexit(KillAllGroups);
        for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGALRM, SIGPIPE}) {
            struct sigaction old {};
            if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO)) {
                struct sigaction action {};
                action.sa_handler = OnFatalSignal;
                sigemptyset(&action.sa_mask);
                sigaction(s, &action, nullptr);
            }
        }
        return true;
    }();
    (void)installed;
}

void Register(pid_t pid)
{
    for (std::atomic<pid_t>& g : gGroups) {
        pid_t expected = 0;
        if (g.compare_exchange_strong(expected, pid))
            return;
    }
    std::fprintf(stderr, "e2e: more than %d child processes; not all are tracked\n", cMaxChildren);
}

void Unregister(pid_t pid)
{
    for (std::atomic<pid_t>& g : gGroups) {
        pid_t expected = pid;
        if (g.compare_exchange_strong(expected, 0))
            return;
    }
}

// An unlinked temporary file for a child's output stream.
int TemporaryOutputFile()
{
    std::string path = (std::filesystem::temp_directory_path() / "tf-e2e-output-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd >= 0) {
        unlink(path.c_str());
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return fd;
}

std::string ReadAll(int fd)
{
    std::string text;
    if (fd < 0)
        return text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return text;
}

// The test's environment with `changes` applied ("NAME=value" sets, "NAME"
// removes).
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& kv) { return kv.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    return env;
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, int keepFd)
{
    InstallSafetyNets();
    // Everything the child needs is prepared before fork: between fork and
    // exec the child only makes system calls.
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = ChildEnvironment(environment);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    stdout_ = TemporaryOutputFile();
    stderr_ = TemporaryOutputFile();
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = getpid();

    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        // Killed with the test process; if the test process already ended
        // before this line, end now (the kernel would not tell us later).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        dup2(devnull, 0);
        dup2(stdout_, 1);
        dup2(stderr_, 2);
        if (keepFd >= 0 && keepFd != 3)
            dup2(keepFd, 3);
        if (keepFd >= 0)
            fcntl(3, F_SETFD, 0);
        const unsigned firstToClose = keepFd >= 0 ? 4 : 3;
        if (close_range(firstToClose, ~0U, 0) != 0)
            for (int fd = static_cast<int>(firstToClose); fd < 1024; ++fd)
                close(fd);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (devnull >= 0)
        close(devnull);
    if (pid_ < 0)
        return;
    // Also from this side, so that the group exists before anyone kills it.
    setpgid(pid_, pid_);
    Register(pid_);
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !status_)
        KillGroup();
    if (stdout_ >= 0)
        close(stdout_);
    if (stderr_ >= 0)
        close(stderr_);
}

void ChildProcess::KillGroup()
{
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    Unregister(pid_);
}

std::optional<int> ChildProcess::WaitForExit(double seconds)
{
    if (status_ || pid_ <= 0)
        return status_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Looked at without reaping, so that the group still exists and
        // anything the child left in it can be killed before the reap.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
            KillGroup();
            status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        SleepSeconds(0.01);
    }
}

int ChildProcess::Stop(double seconds)
{
    if (pid_ <= 0)
        return -1;
    if (!status_)
        kill(pid_, SIGTERM);
    if (const std::optional<int> status = WaitForExit(seconds))
        return *status;
    KillGroup();
    return *status_;
}

std::string ChildProcess::Stdout() const
{
    return ReadAll(stdout_);
}

std::string ChildProcess::Stderr() const
{
    return ReadAll(stderr_);
}

} // namespace e2e
