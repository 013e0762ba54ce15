/*
 * Moves an item into the home trash by renaming it under files/ and leaving a small text record
 * under info/. recycle() settles the item's absolute path, makes the folders, then tries numbered
 * names until it has created a record that nobody else holds. The text helpers fill in that
 * record, and failures pass through fail(), which stores the reason when the caller wants it.
 */
#include "Platform/Workspace/Trash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "Platform/FileManager/FileManager.h"
#include "Platform/Time/Clock.h"

namespace fs = std::filesystem;

namespace {

// Percent-escapes everything but unreserved characters and "/", as the
// trash record's Path key expects.
std::string escapedPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned char so that bytes above 127 are valid for isalnum and both hex indexes
    // stay within 0 to 15. A space (0x20) becomes %20, and a two-byte UTF-8 letter becomes two
    // escapes.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string localDeletionDate() {
    // The clock counts from its own reference date, so the offset turns its value into Unix
    // seconds first.
    const auto unix = static_cast<std::time_t>(Time::now().sinceReferenceDate + Time::Date::referenceDateUnixSeconds);
    std::tm local{};
    localtime_r(&unix, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

namespace Workspace {

fs::path trashDirectory() { return FileManager::userApplicationSupportDirectory() / "Trash"; }

std::optional<fs::path> recycle(const fs::path& item, std::string* error) {
    std::error_code ec;
    const fs::path source = fs::absolute(item, ec).lexically_normal();
    // A trailing slash leaves the last component empty, so /tmp/a/ is handled as /tmp/a. The root
    // still has no name after this and is refused below.
    const fs::path name = source.filename().empty() ? source.parent_path().filename() : source.filename();
    const fs::path from = source.filename().empty() ? source.parent_path() : source;
    // symlink_status looks at the link itself, so a link whose target is gone can still be
    // recycled.
    if (ec || name.empty() || !fs::exists(fs::symlink_status(from, ec))) {
        fail(error, "no such item: " + item.string());
        return std::nullopt;
    }
    const fs::path trash = trashDirectory();
    fs::create_directories(trash / "files", ec);
    if (!ec) fs::create_directories(trash / "info", ec);
    if (ec) {
        fail(error, "the Trash cannot be made: " + ec.message());
        return std::nullopt;
    }
    // The record is made first and exclusively: it reserves the name, even
    // against another program trashing the same name at once.
    for (int number = 1; number < 10000; ++number) {
        const std::string candidate = number == 1 ? name.string() : name.string() + "." + std::to_string(number);
        const fs::path info = trash / "info" / (candidate + ".trashinfo");
        const fs::path target = trash / "files" / candidate;
        // rename() would replace an existing file, so a name taken under files/ is passed over
        // even when it has no record.
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            fail(error, std::string("the Trash record cannot be written: ") + std::strerror(errno));
            return std::nullopt;
        }
        const std::string record =
            "[Trash Info]\nPath=" + escapedPath(from.string()) + "\nDeletionDate=" + localDeletionDate() + "\n";
        const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
        ::close(fd);
        if (!written || ::rename(from.c_str(), target.c_str()) != 0) {
            // The reason is read before unlink(), which may change errno.
            const std::string why = written ? std::strerror(errno) : "the Trash record cannot be written";
            ::unlink(info.c_str());
            fail(error, "the item cannot be moved to the Trash: " + why);
            return std::nullopt;
        }
        return target;
    }
    fail(error, "the Trash has too many items of that name");
    return std::nullopt;
}

}  // namespace Workspace
