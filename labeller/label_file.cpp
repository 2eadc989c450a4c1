/*
 * Writes a file under a temporary name in its target's folder and renames it over the target at
 * commit, so the rename stays within one folder. A target that exists but is neither a regular
 * file nor a folder is opened directly instead. open() must succeed before commit() is called, and
 * the destructor discards what was not committed.
 */
#include "labeller/label_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string reason(int code) { return code ? std::strerror(code) : "input/output error"; }

}  // namespace

std::string LabelFile::resolve(const std::string& path) {
    std::string current = path;
    // As many links as the system itself follows; a loop stops there and
    // the open reports it.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        // A name that does not exist ends the walk too, so a dangling link resolves to the file it
        // points to.
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t length = readlink(current.c_str(), link.data(), link.size() - 1);
        if (length <= 0) return current;
        const std::string to(link.data(), static_cast<size_t>(length));
        // A relative link counts from the folder that holds it: a/b pointing to c gives a/c, while
        // /c replaces the whole path.
        current = to[0] == '/' ? to : folder_of(current) + "/" + to;
    }
    return current;
}

// A successful commit leaves stream_ null and temporary_ empty, so nothing is closed twice or
// removed here.
LabelFile::~LabelFile() {
    if (stream_) std::fclose(stream_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool LabelFile::open() {
    target_ = resolve(path_);
    struct stat info;
    const bool exists = stat(target_.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or a FIFO is written where it is; a folder is refused.
        if (S_ISDIR(info.st_mode)) {
            error_ = std::strerror(EISDIR);
            return false;
        }
        stream_ = std::fopen(path_.c_str(), "we");
        if (!stream_) error_ = std::strerror(errno);
        errno = 0;
        return stream_ != nullptr;
    }

    // The new file takes the old one's permissions, or those a new file gets.
    mode_t mode = 0;
    if (exists) {
        mode = info.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once; a mask of 022 gives
        // mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const size_t slash = target_.rfind('/');
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string pattern = folder_of(target_) + "/." + name.substr(0, 64) + ".XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    temporary_ = pattern;
    // mkostemp creates the file as 0600, so the mode has to be set afterwards.
    fchmod(fd, mode);
    stream_ = fdopen(fd, "w");
    if (!stream_) {
        error_ = std::strerror(errno);
        close(fd);
        return false;
    }
    errno = 0;
    return true;
}

bool LabelFile::commit() {
    bool failed = std::fflush(stream_) != 0 || std::ferror(stream_);
    // Taken before fclose, which may overwrite errno, so the first failure's code is the one
    // reported.
    int code = errno;
    if (std::fclose(stream_) != 0 && !failed) {
        failed = true;
        code = errno;
    }
    stream_ = nullptr;
    if (failed) {
        error_ = "cannot write: " + reason(code);
        return false;
    }
    if (!temporary_.empty()) {
        if (rename(temporary_.c_str(), target_.c_str()) != 0) {
            error_ = "cannot write: " + reason(errno);
            return false;
        }
        temporary_.clear();
    }
    return true;
}
