// JPEG decoding through libjpeg-turbo.
//
// libjpeg reports errors through a callback that must not return; it
// longjmps back here. As with PNG, the functions that call setjmp make only
// libjpeg's calls and plain arithmetic: what outlives a jump lives in a
// JpegRead owned by decode_jpeg, which makes the messages and the pixels
// between those calls.

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <new>
#include <vector>

#include "tools/convert/decoders.h"

namespace {

// Every block of a Huffman-coded JPEG takes at least a bit of the file, and
// a block held whole in memory takes 128 bytes: a file of N bytes never
// needs more than 1024 N bytes of coefficients, besides its row buffers.
constexpr long kCoefficientBytesPerByte = 1024;
constexpr long kRowBufferBytes = 64L << 20;
// Huffman coding gives every block of the full-size component at least one
// bit (a code is never shorter), so such a file holds at most 64 pixels per
// bit. Arithmetic coding gives a likely block a small fraction of a bit: a
// file of a hundred bytes can stand for 8000 x 8000 pixels. An
// arithmetic-coded JPEG is held to Huffman coding's bound.
constexpr uint64_t kPixelsPerByte = 512;
// A progressive JPEG of this many scans is not a photograph but a way to
// make the decoder work for minutes.
constexpr int kMaxScans = 1000;

struct JpegRead {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    jmp_buf jump{};
    bool created = false;
    bool arithmetic = false;
    size_t width = 0, height = 0;
    int components = 0;
    std::vector<uint8_t> row;
    // Set inside the library's calls, which nothing may throw through:
    // plain characters, turned into a message once out.
    char reason[JMSG_LENGTH_MAX] = {};
    bool outOfData = false, tooManyScans = false;
    std::string message;

    ~JpegRead() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

JpegRead& readOf(j_common_ptr info) { return *static_cast<JpegRead*>(info->client_data); }

[[noreturn]] void onError(j_common_ptr info) {
    JpegRead& read = readOf(info);
    (*info->err->format_message)(info, read.reason);
    read.outOfData = info->err->msg_code == JERR_NO_BACKING_STORE;
    std::longjmp(read.jump, 1);
}

// A warning means corrupt data (a file cut short, a damaged segment), for
// which libjpeg would make up pixels: taken as an error. Trace messages
// (levels 0 and up) are not shown.
void onMessage(j_common_ptr info, int level) {
    if (level < 0) onError(info);
}

void onProgress(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        readOf(info).tooManyScans = true;
        std::longjmp(readOf(info).jump, 1);
    }
}

std::string reasonOf(const JpegRead& read) {
    if (!read.message.empty()) return read.message;
    if (read.tooManyScans) return "more than " + std::to_string(kMaxScans) + " scans";
    // The coefficients would take more memory than the file's data can fill.
    if (read.outOfData)
        return "its data cannot hold " + std::to_string(read.width) + " x " + std::to_string(read.height) + " pixels";
    return read.reason;
}

bool readHeader(JpegRead& read, const uint8_t* data, size_t size) {
    if (setjmp(read.jump)) return false;
    read.info.err = jpeg_std_error(&read.errors);
    read.errors.error_exit = onError;
    read.errors.emit_message = onMessage;
    read.info.client_data = &read;
    jpeg_create_decompress(&read.info);
    read.created = true;
    read.info.mem->max_memory_to_use = kCoefficientBytesPerByte * long(std::min<size_t>(size, 1L << 40)) +
                                       kRowBufferBytes;
    read.progress.progress_monitor = onProgress;
    read.info.progress = &read.progress;
    jpeg_mem_src(&read.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&read.info, TRUE);
    // Colour becomes its luma (the Y of YCbCr, or worked out from RGB) in
    // the library; CMYK, which it cannot turn into grey, comes as it is.
    const bool inks = read.info.jpeg_color_space == JCS_CMYK || read.info.jpeg_color_space == JCS_YCCK;
    read.info.out_color_space = inks ? JCS_CMYK : JCS_GRAYSCALE;
    jpeg_calc_output_dimensions(&read.info);
    read.width = read.info.output_width;
    read.height = read.info.output_height;
    read.components = read.info.output_components;
    read.arithmetic = read.info.arith_code != FALSE;
    return true;
}

bool start(JpegRead& read) {
    if (setjmp(read.jump)) return false;
    jpeg_start_decompress(&read.info);
    return true;
}

// The next row into read.row; false when the library fails or gives none.
bool readRow(JpegRead& read, bool& given) {
    if (setjmp(read.jump)) return false;
    JSAMPROW row = read.row.data();
    given = jpeg_read_scanlines(&read.info, &row, 1) == 1;
    return true;
}

bool readPixels(JpegRead& read, std::vector<uint8_t>& grey) {
    if (!start(read)) return false;
    while (read.info.output_scanline < read.info.output_height) {
        bool given = false;
        if (!readRow(read, given)) return false;
        if (!given) {
            read.message = "no pixels for row " + std::to_string(read.info.output_scanline);
            return false;
        }
        if (read.components == 1) {
            grey.insert(grey.end(), read.row.begin(), read.row.end());
        } else {
            // Adobe's CMYK, as good as every CMYK JPEG: 255 is no ink.
            for (size_t x = 0; x < read.width; ++x) {
                const uint8_t* ink = read.row.data() + 4 * x;
                const unsigned black = ink[3];
                grey.push_back(luma(ink[0] * black / 255, ink[1] * black / 255, ink[2] * black / 255));
            }
        }
    }
    return true;
}

}  // namespace

bool decode_jpeg(const uint8_t* data, size_t size, uint64_t maxPixels, GreyImage& image, std::string& error) {
    JpegRead read;
    if (!readHeader(read, data, size)) {
        error = "cannot decode: " + reasonOf(read);
        return false;
    }
    if (uint64_t(read.width) * read.height > maxPixels) {
        error = too_large(read.width, read.height, maxPixels);
        return false;
    }
    if (read.arithmetic && uint64_t(read.width) * read.height > kPixelsPerByte * uint64_t(size)) {
        error = "cannot decode: an arithmetic-coded JPEG of " + std::to_string(read.width) + " x " +
                std::to_string(read.height) + " pixels in " + std::to_string(size) + " bytes, more than the " +
                std::to_string(kPixelsPerByte) + " pixels per byte that Huffman coding holds at most (jpegtran " +
                "makes a Huffman-coded copy, which is taken)";
        return false;
    }
    if (read.components != 1 && read.components != 4) {
        error = "cannot decode: " + std::to_string(read.components) + " colour components";
        return false;
    }
    try {
        read.row.resize(read.width * size_t(read.components));
        // Room for as many pixels as the file can hold at the least bits a
        // block takes; a header that claims more grows it only as real rows come.
        image.grey.clear();
        image.grey.reserve(std::min<uint64_t>(uint64_t(read.width) * read.height, 512 * uint64_t(size) + (1u << 24)));
    } catch (const std::bad_alloc&) {
        error = "cannot decode: out of memory for " + std::to_string(read.width) + " x " + std::to_string(read.height) +
                " pixels";
        return false;
    }
    bool decoded = false;
    try {
        decoded = readPixels(read, image.grey);
    } catch (const std::bad_alloc&) {
        read.message = "out of memory for " + std::to_string(read.width) + " x " + std::to_string(read.height) +
                       " pixels";
    }
    if (!decoded) {
        error = "cannot decode: " + reasonOf(read);
        image.grey.clear();
        return false;
    }
    image.width = int32_t(read.width);
    image.height = int32_t(read.height);
    return true;
}
