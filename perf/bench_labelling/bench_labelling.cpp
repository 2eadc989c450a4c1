// In-process speed of the labelling routines on large images, next to the
// floor of copying the same int32 image in memory. Every routine is timed by
// its own clock (the time its program prints), fed to the benchmark as the
// iteration time, so reading, allocating and clearing stay out of it.
//
//   bench_labelling [--size=N] [benchmark flags]

#include <benchmark/benchmark.h>
#include <sys/time.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/labelling.h"
#include "image/image.h"
#include "peers/peers.h"

namespace {

int32_t gSize = 4096;

struct Routine {
    const char* name;
    bool (*run)();
};

const Routine kRoutines[] = {
    {"Tessal", tessal},
    {"sTessal", stessal},
    {"Varnel", varnel},
    {"Dorvik", dorvik},
    {"Quelto", quelto},
    {"Mirran", mirran},
};

struct Picture {
    std::string name;
    std::vector<int32_t> pixels;  // gSize x gSize, border cleared
};

void clearBorder(std::vector<int32_t>& pixels, int32_t size) {
    for (int32_t row = 0; row < size; ++row)
        for (int32_t col = 0; col < size; ++col)
            if (row < 2 || col < 2 || row >= size - 2 || col >= size - 2) pixels[size_t(row) * size_t(size) + size_t(col)] = 0;
}

Picture randomPicture(double density, uint32_t seed) {
    Picture picture{"random" + std::to_string(int(density * 100 + 0.5)), std::vector<int32_t>(size_t(gSize) * size_t(gSize))};
    std::mt19937_64 generator(seed);
    const uint64_t threshold = uint64_t(density * 18446744073709551615.0);
    for (auto& pixel : picture.pixels) pixel = generator() < threshold;
    clearBorder(picture.pixels, gSize);
    return picture;
}

// A page of text-like strokes: lines of words made of small random glyphs,
// with margins, as a scanned document at roughly 300 dpi looks.
Picture documentPicture(uint32_t seed) {
    Picture picture{"document", std::vector<int32_t>(size_t(gSize) * size_t(gSize), 0)};
    std::mt19937 generator(seed);
    std::vector<std::vector<uint8_t>> glyphs(64);
    for (auto& glyph : glyphs) {
        glyph.resize(7 * 5);
        for (auto& cell : glyph) cell = generator() % 100 < 45;
    }
    const int32_t scale = 4, glyphW = 5 * scale, glyphH = 7 * scale, lineH = glyphH + 18;
    const int32_t margin = gSize / 12;
    for (int32_t top = margin; top + glyphH < gSize - margin; top += lineH) {
        int32_t left = margin + int32_t(generator() % 40);
        while (left + glyphW < gSize - margin) {
            const int32_t letters = 2 + int32_t(generator() % 9);
            for (int32_t k = 0; k < letters && left + glyphW < gSize - margin; ++k, left += glyphW + 3) {
                const auto& glyph = glyphs[generator() % glyphs.size()];
                for (int32_t y = 0; y < glyphH; ++y)
                    for (int32_t x = 0; x < glyphW; ++x)
                        picture.pixels[size_t(top + y) * size_t(gSize) + size_t(left + x)] = glyph[size_t((y / scale) * 5 + x / scale)];
            }
            left += 18;
        }
        if (generator() % 9 == 0) top += lineH;  // paragraph break
    }
    clearBorder(picture.pixels, gSize);
    return picture;
}

std::vector<Picture>& pictures() {
    static std::vector<Picture> all = [] {
        std::vector<Picture> made;
        made.push_back(randomPicture(0.1, 11));
        made.push_back(randomPicture(0.5, 12));
        made.push_back(randomPicture(0.9, 13));
        made.push_back(documentPicture(14));
        return made;
    }();
    return all;
}

void load(const Picture& picture) {
    width = height = gSize;
    imgIn = allocate_image(gSize, gSize);
    imgOut = allocate_image(gSize, gSize);
    std::memcpy(imgIn[0], picture.pixels.data(), picture.pixels.size() * sizeof(int32_t));
}

void unload() {
    free_image(imgIn);
    free_image(imgOut);
    imgIn = imgOut = nullptr;
}

void labelBenchmark(benchmark::State& state, const Routine& routine, const Picture& picture) {
    load(picture);
    for (auto _ : state) {
        if (!routine.run()) {
            state.SkipWithError("out of memory");
            break;
        }
        state.SetIterationTime(tempo / 1000.0);
    }
    state.counters["provisional"] = numLabelProv;
    state.counters["components"] = lastLabel;
    state.counters["joins"] = numLabelProv - lastLabel;  // every effective merge removes one class
    unload();
}

// The floor: one copy of the int32 image, timed with the labellers' clock.
void copyBenchmark(benchmark::State& state, const Picture& picture) {
    std::vector<int32_t> target(picture.pixels.size());
    for (auto _ : state) {
        timeval start, stop;
        gettimeofday(&start, nullptr);
        std::memcpy(target.data(), picture.pixels.data(), picture.pixels.size() * sizeof(int32_t));
        benchmark::ClobberMemory();
        gettimeofday(&stop, nullptr);
        state.SetIterationTime(double(stop.tv_sec - start.tv_sec) + double(stop.tv_usec - start.tv_usec) / 1e6);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k)
        if (std::strncmp(argv[k], "--size=", 7) == 0) {
            gSize = std::max(8, std::atoi(argv[k] + 7));
            std::swap(argv[k], argv[--argc]);
            --k;
        }
    for (const Picture& picture : pictures()) {
        benchmark::RegisterBenchmark(("copy/" + picture.name).c_str(), copyBenchmark, std::cref(picture))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        for (const Routine& routine : kRoutines)
            benchmark::RegisterBenchmark((std::string(routine.name) + "/" + picture.name).c_str(), labelBenchmark,
                                         std::cref(routine), std::cref(picture))
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
