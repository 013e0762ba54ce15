/*
 * Gives a test its own temporary home folder and starts real child processes whose stdout it can
 * read. The fixture points environment variables into the fresh folder and puts the old values
 * back when it goes. Spawned programs receive the current environment, so a child started while
 * the fixture lives sees the same folders as the test. Each child belongs to one handle, which
 * kills, reaps and closes at the end of its scope.
 */
#pragma once

// A fresh HOME, XDG folders and simulated Mac per test, and real helper
// processes to start.

#include "QuillmoorCore/AppSupport.h"

#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class CoreTestHome {
public:
    CoreTestHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quill-core-XXXXXX").string();
        // mkdtemp fills in the X characters in place, so it needs the writable buffer of the
        // string.
        root_ = ::mkdtemp(pattern.data());
        set("HOME", root_ / "home");
        set("XDG_DATA_HOME", root_ / "home/.local/share");
        set("XDG_CONFIG_HOME", root_ / "home/.config");
        set("XDG_STATE_HOME", root_ / "home/.local/state");
        set("QUILLMOOR_SIM_DIR", root_ / "sim");
        std::filesystem::create_directories(root_ / "home");
        AppSupport::resetForTesting();
    }
    ~CoreTestHome() {
        for (const auto& [name, old] : saved_) {
            if (old) ::setenv(name.c_str(), old->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        AppSupport::resetForTesting();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    CoreTestHome(const CoreTestHome&) = delete;
    CoreTestHome& operator=(const CoreTestHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    void set(const std::string& name, const std::filesystem::path& value) {
        // Only the first change of a name saves the old value, so a test may set it again and the
        // destructor still restores what stood before. An empty optional means the variable was
        // unset.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

inline const std::filesystem::path& testHelperProgram() {
    static const std::filesystem::path path = std::filesystem::path(QUILLMOOR_BINARY_DIR) / "bin/quillmoor-core-test-helper";
    return path;
}

// A started process; its stdout is readable through `output`.
struct Child {
    pid_t pid = -1;
    int output = -1;

    Child() = default;
    // The moved-from handle is left with -1 in both fields, so its destructor neither kills the
    // process nor closes the pipe.
    Child(Child&& other) noexcept : pid(std::exchange(other.pid, -1)), output(std::exchange(other.output, -1)) {}
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;

    // Blocks until a line feed, the end of output or an error. Reading single bytes leaves
    // whatever follows the line in the pipe for the next call.
    std::string readLine() const {
        std::string line;
        char c;
        while (::read(output, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    int wait() {
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
        // Once reaped, the number may be reused by another process, so it is forgotten before
        // kill() or the destructor could signal it.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void kill() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait();
        }
    }
    ~Child() {
        kill();
        if (output >= 0) ::close(output);
    }
};

inline Child spawnProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    Child child;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // argv points into the strings of args, so args must be complete before this and must not
    // change until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    child.output = pipeFds[0];
    return child;
}
