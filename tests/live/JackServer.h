// What qor-live's MIDI tests need around them: a program run in the background (jackd, the Python
// sender), and a JACK server on its dummy driver (no sound card needed) under a name of its own,
// so that nothing else on the machine sees it and it sees nothing else. Both ended by their PID.
// JACK keeps a few servers at most on a machine: their shared registry has room for 8, and a
// server that did not end cleanly keeps its place until a server of the same name starts. The
// suite runs each test in a process of its own, side by side, so a test's server runs only while
// that test holds a lock every such test takes (they take turns), always under the same name (a
// place left behind is taken back), and it is given time to end cleanly.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/live/MidiInput.h"
#include "tests/host/HostProcess.h"

extern char** environ;

namespace qor::test {

// A program run in the background: its output into a file, its standard input a pipe it reads
// until the test closes it. Ended by its PID.
class Child {
public:
    // Starts `argv` (looked up in PATH) with output into `log`; false with the reason.
    bool start(const std::vector<std::string>& argv, const std::string& log, bool pipeInput, std::string& why) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipe[2] = {-1, -1};
        if (pipeInput) {
            if (::pipe2(pipe, O_CLOEXEC) != 0) {
                why = "no pipe";
                return false;
            }
            posix_spawn_file_actions_adddup2(&actions, pipe[0], 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int failed = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeInput) {
            ::close(pipe[0]);
            input_ = pipe[1];
        }
        if (failed) {
            pid_ = -1;
            why = "cannot start " + argv[0] + ": " + std::strerror(failed);
            return false;
        }
        return true;
    }
    // Whether it has ended (its status then in status()).
    bool ended() {
        if (pid_ < 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return true;
    }
    // Closes its input and waits up to `seconds` for it to end, then sends SIGTERM and waits as
    // long, then SIGKILL; with `terminate`, sends SIGTERM at once.
    int finish(double seconds, bool terminate = false) {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
        for (int signal : {terminate ? SIGTERM : 0, SIGTERM, SIGKILL}) {
            if (pid_ >= 0 && signal) ::kill(pid_, signal);
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (!ended() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (pid_ < 0) break;
        }
        if (pid_ >= 0) {
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return status_;
    }
    ~Child() { finish(0.0, true); }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int status_ = -1;
};

inline bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The Python that has Debian's rtmidi module: the system's, or whichever python3 comes first.
inline std::string pythonWithRtmidi() {
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (runProgram(python, {"-c", "import rtmidi"}).status == 0) return python;
    }
    return "";
}

// A JACK server on the dummy driver as server kName, for this process and the programs it starts
// (JACK_DEFAULT_SERVER is set to it while it runs). Ended, and the variable unset, as it goes.
class JackServer {
public:
    static constexpr const char* kName = "qor-test";

    // Starts it, its output into `log`, and waits until a client can open. Empty when it runs;
    // otherwise why not, with `skip` set when what it needs is not installed (jackd, Python's
    // rtmidi module for the sender: scripts/setup-debian.sh installs both).
    std::string start(const std::string& log, bool& skip) {
        skip = true;
        if (!onPath("jackd")) return "jackd is not installed (jackd2)";
        python_ = pythonWithRtmidi();
        if (python_.empty()) return "Python's rtmidi module is not installed (python3-rtmidi)";
        skip = false;
        // The turn: a test's server and its clients take seconds, so two minutes is a test that
        // hangs, not one that is slow.
        lock_ = ::open(kLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock_ < 0) return std::string("cannot open ") + kLock + ": " + std::strerror(errno);
        const auto turn = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() > turn)
                return std::string("another test has held ") + kLock + " for two minutes";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        name_ = kName;
        ::setenv("JACK_DEFAULT_SERVER", kName, 1);
        jackd_ = std::make_unique<Child>();
        std::string why;
        // --no-realtime: as any user, with no realtime limits set up. A long period (43 ms): a
        // client that misses a cycle (its thread held up on a loaded machine) would be handed
        // the last cycle's events again, and a test would see them twice.
        if (!jackd_->start({"jackd", "--no-realtime", "-n", kName, "-d", "dummy", "-r", "48000", "-p", "2048"}, log,
                           false, why))
            return why;
        // Up once a client can open; a server that does not come up in 10 s will not.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!MidiInput::available(MidiApi::Jack, why)) {
            if (jackd_->ended() || std::chrono::steady_clock::now() > until)
                return "the JACK server did not start: " + fileText(log);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }
    ~JackServer() {
        // A server killed leaves its place in the registry: it has ten seconds to end (it waits
        // up to five on a client that went away).
        if (jackd_) jackd_->finish(10.0, true);
        jackd_.reset();
        if (!name_.empty()) ::unsetenv("JACK_DEFAULT_SERVER");
        if (lock_ >= 0) ::close(lock_); // the next test's turn
    }

    const std::string& name() const { return name_; }
    const std::string& python() const { return python_; }

private:
    static constexpr const char* kLock = "/tmp/qor-jack-tests.lock";
    std::string name_, python_;
    std::unique_ptr<Child> jackd_;
    int lock_ = -1;
};

} // namespace qor::test
