/*
 * Creates a unique folder for a test, offers file helpers that take paths relative to it, and
 * deletes it at the end. HOME belongs to the whole process, so two instances must not overlap on
 * different threads.
 */
#pragma once

#include <sys/stat.h>
#include <fcntl.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// A temporary home folder with HOME pointing at it for the test's lifetime.
class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "agentmonitor-XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, so it needs a writable buffer.
        root_ = ::mkdtemp(pattern.data());
        if (const char* h = std::getenv("HOME")) previousHome_ = h;
        ::setenv("HOME", root_.c_str(), 1);
    }
    ~TempHome() {
        if (previousHome_) ::setenv("HOME", previousHome_->c_str(), 1);
        std::error_code ec;
        // Contents of a folder without owner permissions cannot be removed, so they are restored
        // first. The error_code overloads keep the destructor from throwing.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return root_; }
    std::string operator/(const std::string& rel) const { return root_ + "/" + rel; }

    void mkdir(const std::string& rel) const { std::filesystem::create_directories(root_ + "/" + rel); }
    void write(const std::string& rel, const std::string& content) const {
        const std::filesystem::path p = root_ + "/" + rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    }
    // Unlike write, this does not create parent folders.
    void append(const std::string& rel, const std::string& content) const {
        std::ofstream(root_ + "/" + rel, std::ios::binary | std::ios::app) << content;
    }
    // Sets the modification time (Unix seconds).
    void touch(const std::string& rel, double unixSeconds) const {
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unixSeconds);
        // Carries the fraction over as nanoseconds: 10.5 becomes 10 seconds and 500000000
        // nanoseconds.
        times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((unixSeconds - static_cast<double>(times[0].tv_sec)) * 1e9);
        ::utimensat(AT_FDCWD, (root_ + "/" + rel).c_str(), times, 0);
    }

private:
    std::string root_;
    std::optional<std::string> previousHome_;
};
