/*
 * Gives the reader tests temporary folders, files with chosen bytes and modification times, zstd
 * frames and conversions between Unix and 2001-based seconds. TempDir owns its folder, and paths
 * made with its operator/ are plain strings that stop being valid places once it is destroyed.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <fcntl.h>
#include <unistd.h>

#include <zstd.h>

namespace ReaderTest {

// A temporary folder removed with everything in it at the end of the test.
class TempDir {
public:
    // mkdtemp replaces the X characters in place, so it needs a writable string.
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quill-readers-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        path_ = made ? made : "";
    }
    // Owner rights are added first so that a folder a test has closed can still be emptied. Errors
    // go to ec, as a destructor must not throw.
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Unlike writeFile, this does not create the parent folder.
inline void appendFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sets a file's modification time (Unix seconds, fractions kept).
inline void setModified(const std::string& path, double unixSeconds) {
    // Entry 0 is the access time and entry 1 the modification time; both get the same value. For
    // 10.25 that is 10 s and 250000000 ns.
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(unixSeconds);
    times[0].tv_nsec = static_cast<long>((unixSeconds - static_cast<double>(times[0].tv_sec)) * 1e9);
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The bound is large enough for any input of this size; the string is then cut to the bytes used,
// or to none on an error.
inline std::string zstdFrame(const std::string& bytes, int level = 3) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    std::size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), level);
    out.resize(ZSTD_isError(n) ? 0 : n);
    return out;
}

// Seconds since 1970 of a 2001-based point in time.
inline double unixOf(double date) { return date + 978307200.0; }
inline double dateOf(double unix) { return unix - 978307200.0; }

} // namespace ReaderTest
