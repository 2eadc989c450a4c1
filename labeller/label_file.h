#pragma once

// The file a label image goes to, written so that a failure never loses
// data. A regular file (or a name not yet taken) is written to a temporary
// file in the same folder and renamed over the name only once every byte is
// out, so until then the name keeps what it held, the input image included
// when the output is the input. Through a symbolic link the file it points
// to is replaced, and the link stays. Anything else (a device, a FIFO) is
// written in place and never removed.

#include <sys/types.h>

#include <cstdio>
#include <string>

class LabelFile {
public:
    explicit LabelFile(std::string path) : path_(std::move(path)) {}
    ~LabelFile();  // an uncommitted temporary file is removed
    LabelFile(const LabelFile&) = delete;
    LabelFile& operator=(const LabelFile&) = delete;

    // Opens the stream to write to; false with error() set when it cannot.
    bool open();
    FILE* stream() const { return stream_; }
    // Finishes the file and puts it in place; false with error() set when
    // a write failed, and the name then holds what it held before.
    bool commit();
    const std::string& error() const { return error_; }

    // The path a name finally names once symbolic links are followed.
    static std::string resolve(const std::string& path);

private:
    std::string path_;
    std::string target_;     // path_ with its links followed
    std::string temporary_;  // empty when writing in place
    FILE* stream_ = nullptr;
    std::string error_;
};
