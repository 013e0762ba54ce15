#include "Platform/Session/LoginAccounting.h"

#include "Platform/FileManager/FileManager.h"
#include "Platform/Sim/Machine.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <unistd.h>
#include <utmpx.h>

namespace LoginAccounting {

std::filesystem::path databasePath() { return FileManager::systemPath(databaseLogicalPath); }

namespace {
// The database as opened and checked by the last rewind, until endutxent.
int checkedDatabase = -1;

void closeCheckedDatabase() {
    if (checkedDatabase >= 0) ::close(checkedDatabase);
    checkedDatabase = -1;
}
}  // namespace

void setutxent() {
    // The name is set on every rewind: the simulated Mac may have moved.
    static std::string name;
    bool unreadable = false;
    Sim::transact([&](Sim::Transaction& t) { unreadable = t.takeFailure("loginAccounting.read").has_value(); });
    closeCheckedDatabase();
    name = databasePath().string() + ".unreadable";
    if (!unreadable) {
        // Only a regular file of bounded size is read: opened without
        // blocking (a FIFO in its place would hold the reader for good) and
        // handed to the system's reader by descriptor, so what was checked
        // is what is read.
        const int fd = ::open(databasePath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= databaseLimit) {
            checkedDatabase = fd;
            name = "/proc/self/fd/" + std::to_string(fd);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    ::utmpxname(name.c_str());
    ::setutxent();
}

struct utmpx* getutxent() { return ::getutxent(); }

void endutxent() {
    ::endutxent();
    closeCheckedDatabase();
}

namespace {

template <size_t N>
void copyField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

bool replaceFile(const std::string& bytes) {
    const auto path = databasePath();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const auto temporary = path.string() + ".new." + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) std::filesystem::remove(temporary, ec);
    return !ec;
}

}  // namespace

bool writeDatabase(const std::vector<Record>& records) {
    std::string bytes;
    for (const auto& r : records) {
        struct utmpx u;
        std::memset(&u, 0, sizeof u);
        u.ut_type = r.type;
        u.ut_pid = r.pid;
        copyField(u.ut_user, r.user);
        copyField(u.ut_line, r.line);
        copyField(u.ut_host, r.host);
        const std::string id = r.line.size() > 4 ? r.line.substr(r.line.size() - 4) : r.line;
        copyField(u.ut_id, id);
        u.ut_tv.tv_sec = static_cast<decltype(u.ut_tv.tv_sec)>(r.loginTime);
        bytes.append(reinterpret_cast<const char*>(&u), sizeof u);
    }
    return replaceFile(bytes);
}

bool writeDatabaseBytes(const std::string& bytes) { return replaceFile(bytes); }

}  // namespace LoginAccounting
