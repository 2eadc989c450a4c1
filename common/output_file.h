#pragma once

// A file every program writes its outputs through, so that a failure never
// loses data.
//
// A regular file, or a name not yet taken, is written to a temporary file in
// the same folder and renamed over the name only once every byte is out:
// until then the name keeps what it held. The new file takes the old one's
// mode and, where the process may change it (its own file, or as root), its
// owner and group; otherwise it belongs to the process, as a file it creates
// does. Because the name gets a new file, its other hard links, if any, keep
// the old contents.
//
// When the folder refuses the temporary file (no write permission on it)
// and the name is an existing regular file that is none of the inputs, it
// is written in place instead, as a plain write would: its owner, mode and
// hard links stay, but a failed write leaves it cut short. A full disk is
// never a reason to: the old file then stays whole.
//
// An existing file the process may not write (a 0444 file, another user's
// 0644 one) is refused, as fopen(path, "w") would refuse it, even where the
// folder would take a new file in its place.
//
// Through a symbolic link the file it points to is written, and the link
// stays. Anything else (a device, a FIFO) is written in place and never
// removed; a FIFO nobody reads is refused rather than waited on.
//
// The writer holds a lock (flock) on its temporary file until it is renamed:
// a temporary file of the same name whose lock is free, left by a writer
// killed outright (SIGKILL), is removed when the name is next written.
//
// While a temporary file is written, SIGINT, SIGTERM and SIGHUP (unless
// ignored from the start) remove it before they end the program: a labeller
// ended at the driver's time limit gets SIGTERM first. The handlers replace
// any the program had, so a program with end-signal handlers of its own (the
// driver) does not write through this file.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

// A file as the system knows it, whatever name it goes by.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The identity of what `path` names (links followed); false when nothing.
bool file_id(const std::string& path, FileId& id);

class OutputFile {
public:
    // How the inputs are treated: a tool refuses to write over one; a
    // program that has read its input whole may replace it, atomically.
    enum class Inputs { refused, replaced };

    explicit OutputFile(std::string path, std::vector<FileId> inputs = {}, Inputs treatment = Inputs::refused)
        : path_(std::move(path)), inputs_(std::move(inputs)), treatment_(treatment) {}
    ~OutputFile();  // an uncommitted temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the stream to write to; false with error() set when it cannot.
    bool open();
    FILE* stream() const { return stream_; }
    // Finishes the file and puts it in place; false with error() set when a
    // write failed, and the name then holds what it held before (unless it
    // was being written in place).
    bool commit();
    const std::string& error() const { return error_; }

    // The temporary file's name while one is being written, for a signal
    // handler that must remove it; empty otherwise.
    const std::string& temporary() const { return temporary_; }

    // The path a name finally names once symbolic links are followed.
    static std::string resolve(const std::string& path);

private:
    // Takes `fd` as the stream written to; on failure closes it and says why.
    bool attach(int fd);
    bool openInPlace(int flags);
    bool isInput(const struct stat& info) const;

    std::string path_;
    std::vector<FileId> inputs_;
    Inputs treatment_;
    std::string target_;     // path_ with its links followed
    std::string temporary_;  // empty when writing in place
    int lock_ = -1;          // holds the temporary file's lock until it is renamed
    FILE* stream_ = nullptr;
    std::string error_;
};

// Writes `text` whole to `path` through an OutputFile; false with `error`
// set (the reason, without the path) when it cannot.
bool write_output(const std::string& path, const std::string& text, std::string& error,
                  const std::vector<FileId>& inputs = {});
