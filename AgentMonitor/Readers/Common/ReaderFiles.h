#pragma once

// File access shared by the agent session readers. Every reader only reads
// other programs' files, so everything here opens read-only, refuses anything
// but a regular file (a FIFO or device planted where a session file should be
// would otherwise block the scan queue), retries interrupted reads and never
// throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ReaderFiles {

// Seconds between 1970-01-01 and 2001-01-01, the reference date of points in time.
inline constexpr double referenceDateOffset = 978307200.0;

inline double dateFromUnix(double unixSeconds) { return unixSeconds - referenceDateOffset; }
inline double unixFromDate(double date) { return date + referenceDateOffset; }

struct FileStatus {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool isRegular = false;
    bool isDirectory = false;

    // The modification time as a point in time (2001-based seconds).
    double modifiedAt() const;

    bool operator==(const FileStatus&) const = default;
};

// stat(2), following symbolic links.
std::optional<FileStatus> statPath(const std::string& path);

// The modification time of a path as a point in time; none when stat fails.
std::optional<double> modificationDate(const std::string& path);

bool isDirectory(const std::string& path);
bool fileExists(const std::string& path);

// A read-only handle on a regular file. Opening fails for anything else.
class ReadOnlyFile {
public:
    static std::optional<ReadOnlyFile> open(const std::string& path);

    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    // fstat of the open handle.
    std::optional<FileStatus> status() const;

    bool seek(std::uint64_t offset);

    // Size found by seeking to the end; none when the seek fails.
    std::optional<std::uint64_t> sizeBySeeking();

    // One read(2) of at most `count` bytes appended to `out`, retried on EINTR.
    // Returns the number of bytes read (0 at end of file) or -1 on error.
    long readSome(std::string& out, std::size_t count);

    // Reads until `count` bytes are appended or the file ends. Returns false
    // on a read error (bytes read before it stay in `out`).
    bool readUpTo(std::string& out, std::size_t count);

    // Reads exactly the bytes [offset, offset + count) as far as they exist.
    bool readAt(std::uint64_t offset, std::size_t count, std::string& out);

    int descriptor() const { return fd_; }

private:
    explicit ReadOnlyFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The whole content of a regular file, at most `limit` bytes; none when the
// file cannot be opened or read, or is larger than the limit.
std::optional<std::string> readWholeFile(const std::string& path,
                                         std::uint64_t limit = 64ull * 1024 * 1024);

// Entry names of a directory (without "." and ".."), in listing order; none
// when the directory cannot be listed.
std::optional<std::vector<std::string>> listDirectory(const std::string& path);

// realpath(3); none when the path does not resolve.
std::optional<std::string> resolvedPath(const std::string& path);

// The last path component ("a/b/c.json" -> "c.json"); trailing slashes ignored.
std::string lastPathComponent(std::string_view path);

// The path without its last component ("/a/b/c" -> "/a/b", "c" -> "").
std::string deletingLastPathComponent(std::string_view path);

// True when text taken from another program can be used as one path
// component: not empty, not "." or "..", no "/" and no NUL.
bool isSinglePathComponent(std::string_view text);

// True for an absolute path without NUL bytes.
bool isAbsolutePath(std::string_view path);

} // namespace ReaderFiles
