#pragma once

// SHA-256, to name an executable by its bytes: the same digest as
// `sha256sum FILE` prints, so a user can check which build a batch ran.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Sha256 {
public:
    Sha256();
    void add(const unsigned char* bytes, size_t length);
    // The digest as 64 lower-case hexadecimal digits; the object is spent.
    std::string hex();

private:
    void block(const unsigned char* chunk);
    uint32_t state_[8];
    unsigned char pending_[64];
    size_t pendingLength_ = 0;
    uint64_t total_ = 0;
};

std::string sha256_hex(std::string_view bytes);

// The digest of the file at `path`, read through; false with `error` (the
// system's reason) when it cannot be opened or read.
bool sha256_file(const std::string& path, std::string& hex, std::string& error);
