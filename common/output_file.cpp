#include "common/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// The temporary file being written, for the end signals' handler: a
// program ended while it writes (a labeller at the driver's time limit gets
// SIGTERM first, a tool may get ^C) removes it on its way out, as it would
// on any other failure. One output at a time is watched.
char temporary_for_signal[PATH_MAX];
volatile sig_atomic_t temporary_watched = 0;
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_temporary_and_end(int signal_number) {
    if (temporary_watched) unlink(temporary_for_signal);
    raise(signal_number);  // SA_RESETHAND put the default action back
}

// The end signals held back while it lives, their handler installed: a
// temporary file made meanwhile is watched before a signal can end the
// program, and a signal that came meanwhile is taken once it goes.
class EndSignalsHeld {
public:
    EndSignalsHeld() {
        sigset_t end;
        sigemptyset(&end);
        for (const int signal_number : kEndSignals) sigaddset(&end, signal_number);
        sigprocmask(SIG_BLOCK, &end, &before_);
        struct sigaction action {};
        action.sa_handler = remove_temporary_and_end;
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        action.sa_mask = end;
        for (const int signal_number : kEndSignals) {
            struct sigaction old {};
            // A signal ignored from the start (nohup) stays so.
            if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
            sigaction(signal_number, &action, nullptr);
        }
    }
    ~EndSignalsHeld() {
        const int code = errno;
        sigprocmask(SIG_SETMASK, &before_, nullptr);
        errno = code;
    }
    EndSignalsHeld(const EndSignalsHeld&) = delete;
    EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

private:
    sigset_t before_;
};

// With the end signals held back.
void watch_temporary(const std::string& path) {
    if (path.size() >= sizeof temporary_for_signal) return;
    std::memcpy(temporary_for_signal, path.c_str(), path.size() + 1);
    temporary_watched = 1;
}

// After the rename an unlink of the old name finds nothing there. Another
// output's temporary file, watched since, stays watched.
void forget_temporary(const std::string& path) {
    if (temporary_watched && path == temporary_for_signal) temporary_watched = 0;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string reason(int code) { return code ? std::strerror(code) : "input/output error"; }

// A writer holds a lock on its temporary file from its making to its
// rename, so that a temporary whose lock is free was left by a writer that
// is gone (killed outright, SIGKILL): such files of `name` in `folder` are
// removed, each under its lock, which a writer that made it meanwhile waits
// for and then finds the file gone.
void remove_abandoned_temporaries(const std::string& folder, const std::string& name) {
    std::string prefix(1, '.');
    prefix.append(name, 0, 64);
    prefix += '.';
    DIR* listing = opendir(folder.c_str());
    if (!listing) return;
    while (const dirent* entry = readdir(listing)) {
        const std::string found = entry->d_name;
        if (found.size() != prefix.size() + 6 || found.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = folder + "/" + found;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink > 0 &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(path.c_str());
        close(fd);
    }
    closedir(listing);
}

}  // namespace

bool file_id(const std::string& path, FileId& id) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

std::string OutputFile::resolve(const std::string& path) {
    std::string current = path;
    // As many links as the system itself follows; a loop stops there and
    // the open reports it.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t length = readlink(current.c_str(), link.data(), link.size() - 1);
        if (length <= 0) return current;
        const std::string to(link.data(), static_cast<size_t>(length));
        current = to[0] == '/' ? to : folder_of(current) + "/" + to;
    }
    return current;
}

OutputFile::~OutputFile() {
    if (stream_) std::fclose(stream_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
    forget_temporary(temporary_);
    if (lock_ >= 0) close(lock_);
}

bool OutputFile::isInput(const struct stat& info) const {
    return std::find(inputs_.begin(), inputs_.end(), FileId{info.st_dev, info.st_ino}) != inputs_.end();
}

bool OutputFile::attach(int fd) {
    stream_ = fdopen(fd, "w");
    if (!stream_) {
        error_ = std::strerror(errno);
        close(fd);
        return false;
    }
    errno = 0;
    return true;
}

bool OutputFile::openInPlace(int flags) {
    // Non-blocking, so that a FIFO with no reader is refused at once
    // instead of holding the open; the writes then block as usual.
    const int fd = ::open(path_.c_str(), flags | O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno == ENXIO ? "a FIFO that nobody reads" : std::strerror(errno);
        return false;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return attach(fd);
}

bool OutputFile::open() {
    target_ = resolve(path_);
    struct stat info;
    const bool exists = stat(target_.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        error_ = std::strerror(EISDIR);
        return false;
    }
    if (exists && treatment_ == Inputs::refused && isInput(info)) {
        error_ = "the output would overwrite an input";
        return false;
    }
    // A device or a FIFO is written where it is.
    if (exists && !S_ISREG(info.st_mode)) return openInPlace(0);
    // A file the caller may not write is refused, as opening it for writing
    // would be: replacing it through the folder would pass over its mode.
    if (exists && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
        error_ = std::strerror(errno);
        return false;
    }

    // The new file takes the old one's permissions, or those a new file gets.
    mode_t mode = 0;
    if (exists) {
        mode = info.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const size_t slash = target_.rfind('/');
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    remove_abandoned_temporaries(folder_of(target_), name);
    std::string pattern;
    int fd = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        pattern = folder_of(target_) + "/." + name.substr(0, 64) + ".XXXXXX";
        {
            const EndSignalsHeld held;
            fd = mkostemp(pattern.data(), O_CLOEXEC);
            if (fd >= 0) watch_temporary(pattern);
        }
        if (fd < 0) break;
        // Locked as this writer's (where the file system has locks, which
        // the clean-up needs too); one that another program's clean-up
        // removed before the lock was ours is made again.
        flock(fd, LOCK_EX);
        struct stat made;
        if (fstat(fd, &made) != 0 || made.st_nlink > 0) break;
        forget_temporary(pattern);
        close(fd);
        fd = -1;
        errno = EEXIST;
    }
    if (fd < 0) {
        const int code = errno;
        // A folder closed to us, not a full disk: in place, a write that
        // ran out of room would leave the old file cut short.
        if (exists && !isInput(info) && (code == EACCES || code == EPERM)) return openInPlace(O_TRUNC);
        error_ = std::strerror(code);
        return false;
    }
    temporary_ = pattern;
    lock_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);  // keeps the lock past the stream's close, to the rename
    if (exists && fchown(fd, info.st_uid, info.st_gid) != 0) {
        // Not the owner's to give: the group alone may still be ours to keep.
        if (fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0) errno = 0;
    }
    fchmod(fd, mode);  // after the owner, whose change clears set-ID bits
    return attach(fd);
}

bool OutputFile::commit() {
    bool failed = std::fflush(stream_) != 0 || std::ferror(stream_);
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
        forget_temporary(temporary_);
        temporary_.clear();
    }
    if (lock_ >= 0) close(lock_);
    lock_ = -1;
    return true;
}

bool write_output(const std::string& path, const std::string& text, std::string& error,
                  const std::vector<FileId>& inputs) {
    OutputFile output(path, inputs);
    if (!output.open()) {
        error = output.error();
        return false;
    }
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), output.stream());
    if (!output.commit()) {
        error = output.error();
        return false;
    }
    return true;
}
