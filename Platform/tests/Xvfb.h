#pragma once

// An X server of its own for a test or a benchmark, at the simulated Mac's
// screen size. Xvfb picks a free display itself and writes its number to a
// pipe: choosing one here would race others starting servers at once.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class Xvfb {
public:
    Xvfb() = default;
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb() { stop(); }

    // Starts `program`, its screen kept in `framebufferDir` when one is given
    // (for reading pixels back); false when it named no display within 20 s.
    // `screen` is "<width>x<height>x<depth>".
    bool start(const std::string& program, const std::filesystem::path& framebufferDir = {}, const std::string& screen = "1512x982x24") {
        int numberPipe[2];
        if (pipe(numberPipe) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(numberPipe[0]);
            const std::string fd = std::to_string(numberPipe[1]);
            if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0) dup2(quiet, STDERR_FILENO);
            if (framebufferDir.empty())
                execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                      static_cast<char*>(nullptr));
            else
                execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-fbdir",
                      framebufferDir.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(numberPipe[1]);
        if (pid_ < 0) {
            close(numberPipe[0]);
            return false;
        }
        std::string number;
        pollfd ready{numberPipe[0], POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, 20'000) == 1 && read(numberPipe[0], &c, 1) == 1 && c != '\n') number += c;
        close(numberPipe[0]);
        if (number.empty()) return false;
        number_ = number;
        return true;
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // ":N"
    std::string display() const { return ":" + number_; }
    // The server's socket, there once it takes clients.
    std::filesystem::path socket() const { return "/tmp/.X11-unix/X" + number_; }

private:
    pid_t pid_ = -1;
    std::string number_;
};
