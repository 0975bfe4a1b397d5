#include "base/file_target.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path WriteTarget(const fs::path& chosen)
{
    // The same bound the kernel puts on following links.
    constexpr int MaxLinks = 40;
    fs::path at = chosen;
    for (int i = 0; i < MaxLinks; ++i) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(at, error)))
            return at;
        const fs::path next = fs::read_symlink(at, error);
        if (error)
            return at;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return chosen;
}

namespace {

// Read without changing it: umask() itself would set it, and another thread
// may create a file in between.
mode_t ProcessUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

} // namespace

mode_t NewFileMode(const fs::path& target)
{
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return 0666 & ~ProcessUmask();
}

int ReplaceDurably(int fd, const fs::path& temporary, const fs::path& target)
{
    if (::fsync(fd) != 0)
        return errno;
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
        return errno;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    // A file system that cannot sync a folder (EINVAL) keeps its entries by
    // other means.
    const int error = ::fsync(dir) == 0 || errno == EINVAL ? 0 : errno;
    ::close(dir);
    return error;
}
