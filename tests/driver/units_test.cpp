// The batch's own units: appending a whole results line or none, reading a
// word with a bound, opening inputs without blocking, and the comparison of
// label images behind the cross-check.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/batch.h"
#include "bench/crosscheck.h"
#include "bench/files.h"
#include "bench/cleanup.h"
#include "bench/progress.h"
#include "bench/results.h"
#include "bench/runner.h"
#include "bench/shuffle.h"
#include "common/words.h"

namespace fs = std::filesystem;

namespace {

const std::string kScratch = std::string(WORK_DIR) + "units/";

std::string get(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string scratch(const std::string& name) {
    fs::create_directories(kScratch);
    const std::string path = kScratch + name;
    fs::remove(path);
    return path;
}

// A file-size limit on this process while it lives, with SIGXFSZ ignored so
// that a write past it fails with EFBIG instead of ending the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(Progress, DurationsAndTheTimeLeft) {
    const struct {
        double seconds;
        const char* text;
    } durations[] = {{0, "0s"},      {44.6, "45s"},    {59.4, "59s"},   {60, "1m00s"},
                     {185, "3m05s"}, {3599, "59m59s"}, {3600, "1h00m"}, {4830, "1h20m"}};
    for (const auto& d : durations) EXPECT_EQ(duracao(d.seconds), d.text) << d.seconds;
    EXPECT_EQ(tempo_restante(10, 2, 6), ", about 20s left");  // 5 s a step, 4 to go
    EXPECT_EQ(tempo_restante(30, 1, 4), ", about 1m30s left");
    EXPECT_EQ(tempo_restante(10, 0, 6), "");  // no step done: no rate yet
    EXPECT_EQ(tempo_restante(10, 6, 6), "");  // all done
}

TEST(Progress, TheBatchsRateWaitsForItsTotalAndEndsWithIt) {
    Ritmo ritmo;
    ritmo.imagem_feita();
    EXPECT_EQ(ritmo.resta(), "");  // the images of a pass are not counted yet
    ritmo.total(3);
    EXPECT_EQ(ritmo.feitas(), 1);
    EXPECT_EQ(ritmo.resta().rfind(", about ", 0), 0u) << ritmo.resta();
    ritmo.imagem_feita();
    ritmo.imagem_feita();
    EXPECT_EQ(ritmo.resta(), "");  // all done
}

TEST(ResultsLine, TimesInColumnOrderThenTheFacts) {
    const double nan = std::nan("");
    EXPECT_EQ(linha_resultados(std::vector<double>{1.5, 2.25, 0.75, 0.5, 3.0, 1.0}, 256, 512, 10000, 3),
              "1.500000,2.250000,0.750000,0.500000,3.000000,1.000000,256,512,10000,3\n");
    EXPECT_EQ(linha_resultados(std::vector<double>{nan, 7.0}, 0, 0, 0, 1), "nan,7.000000,0,0,0,1\n");
    // 1e300 prints as 301 digits, then ".000000," and "2,3,4,5\n".
    EXPECT_EQ(linha_resultados(std::vector<double>(1, 1e300), 2, 3, 4, 5).size(), 301u + 8 + 8);
    EXPECT_EQ(cabecalho_programas(std::vector<std::string>{"Tessal", "own.sh"}), "# programs: Tessal,own.sh\n");
}

TEST(ResultsLine, AppendsTheWholeLineOrTakesItBack) {
    const std::string before = "1.000000,2,2,0,1\n";
    const std::string line = "2.000000,3.000000,4.000000,5,6,7,2\n";
    const struct {
        rlim_t limit;  // file-size limit while the line is appended
        bool written;
    } cases[] = {
        {RLIM_INFINITY, true},
        {before.size() + line.size(), true},       // just fits
        {before.size() + line.size() - 1, false},  // one byte short: the cut line is taken back
        {before.size() + 1, false},
        {before.size(), false},
    };
    for (const auto& c : cases) {
        const std::string path = scratch("append.csv");
        put(path, before);
        FILE* file = std::fopen(path.c_str(), "a");
        ASSERT_NE(file, nullptr);
        buffer_para_linhas(file);
        {
            const FileSizeLimit limit(c.limit);
            EXPECT_EQ(acrescenta_linha(file, line), c.written) << c.limit;
        }
        EXPECT_EQ(get(path), c.written ? before + line : before) << c.limit;
        // Nothing of a taken-back line lingers in the stream's buffer.
        EXPECT_TRUE(acrescenta_linha(file, "next\n"));
        EXPECT_EQ(get(path), (c.written ? before + line : before) + "next\n") << c.limit;
        std::fclose(file);
    }
}

TEST(ResultsLine, ADeviceThatTakesNothingIsAFailureNotACrash) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    FILE* file = std::fopen("/dev/full", "a");
    ASSERT_NE(file, nullptr);
    buffer_para_linhas(file);
    EXPECT_FALSE(acrescenta_linha(file, "1.000000,2,2,0,1\n"));
    std::fclose(file);
}

TEST(Words, ABoundedReadStopsOncePastTheLimit) {
    const std::string path = scratch("words.txt");
    put(path, std::string(150, 'w') + " next\tshort");
    FILE* stream = std::fopen(path.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    std::string word;
    ASSERT_TRUE(le_palavra(stream, word, 99));
    EXPECT_EQ(word, std::string(100, 'w'));
    size_t skipped = 0;
    EXPECT_TRUE(pula_palavra(stream, 1000, skipped));
    EXPECT_EQ(skipped, 50u);
    ASSERT_TRUE(le_palavra(stream, word, 99));
    EXPECT_EQ(word, "next");
    ASSERT_TRUE(le_palavra(stream, word, 5));
    EXPECT_EQ(word, "short");  // a word of exactly the limit is whole
    EXPECT_FALSE(le_palavra(stream, word, 99));
    std::fclose(stream);
}

TEST(Words, AnEndlessWordTakesBoundedMemory) {
    FILE* zero = std::fopen("/dev/zero", "r");
    if (!zero) GTEST_SKIP() << "no /dev/zero";
    std::string word;
    ASSERT_TRUE(le_palavra(zero, word, 99));
    EXPECT_EQ(word, std::string(100, '\0'));
    size_t skipped = 0;
    EXPECT_FALSE(pula_palavra(zero, 4096, skipped));
    EXPECT_EQ(skipped, 4096u);
    std::fclose(zero);
}

TEST(DriverFiles, InputsThatAreNoRegularFileAreRefusedWithoutBlocking) {
    const std::string fifo = scratch("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string regular = scratch("regular.pbm");
    put(regular, "P1\n2 2\n0000\n");
    const std::string unreadable = scratch("unreadable.pbm");
    put(unreadable, "P1\n2 2\n0000\n");
    chmod(unreadable.c_str(), 0);
    const bool root = geteuid() == 0;
    const struct {
        std::string path;
        Abertura expected;
    } cases[] = {
        {regular, Abertura::Aberto},
        {fifo, Abertura::NaoRegular},  // a blocking open would wait for a writer forever
        {"/dev/zero", Abertura::NaoRegular},
        {"/dev/null", Abertura::NaoRegular},
        {kScratch, Abertura::NaoRegular},
        {kScratch + "missing.pbm", Abertura::NaoAbre},
        {unreadable, root ? Abertura::Aberto : Abertura::NaoAbre},
    };
    for (const auto& c : cases) {
        Abertura como = Abertura::Aberto;
        struct stat info {};
        FILE* file = abre_leitura(c.path.c_str(), como, &info);
        EXPECT_EQ(como, c.expected) << c.path;
        EXPECT_EQ(file != nullptr, c.expected == Abertura::Aberto) << c.path;
        if (file) {
            EXPECT_TRUE(eh_o_arquivo(c.path.c_str(), info));
            EXPECT_FALSE(eh_o_arquivo(fifo.c_str(), info));
            std::fclose(file);
        }
    }
    // Writing: a FIFO nobody reads is refused at once too.
    EXPECT_EQ(abre_acrescimo(fifo.c_str()), nullptr);
    EXPECT_FALSE(cria_vazio(fifo.c_str()));
    EXPECT_TRUE(cria_vazio(regular.c_str()));
    EXPECT_EQ(get(regular), "");
}

// The private folder goes with what a program left in it, hidden files and
// folders included, and never through a symbolic link into another folder.
TEST(DriverFiles, TheSideFilesOfAResultsFileTellWhichOfThemIsAnInputOrAnother) {
    const std::string results = scratch("sides.txt");
    for (const char* side : {".check", ".context"}) fs::remove(results + side);
    const std::string list = scratch("sides-list.txt");
    put(list, "a.pbm\n");
    put(results, "");
    struct stat of_list, of_results;
    ASSERT_EQ(stat(list.c_str(), &of_list), 0);
    ASSERT_EQ(stat(results.c_str(), &of_results), 0);
    const Saidas saidas(results);
    bool with_the_other = true;
    EXPECT_EQ(saidas.que_e(of_list), nullptr);
    EXPECT_EQ(saidas.lado_misturado(of_results, with_the_other), nullptr);
    EXPECT_FALSE(with_the_other);

    fs::create_symlink(list, results + ".context");  // the context file is the list
    const std::string* which = saidas.que_e(of_list);
    ASSERT_NE(which, nullptr);
    EXPECT_EQ(*which, results + ".context");

    fs::remove(results + ".context");
    fs::create_hard_link(results, results + ".check");  // the check file is the results file
    which = saidas.lado_misturado(of_results, with_the_other);
    ASSERT_NE(which, nullptr);
    EXPECT_EQ(*which, results + ".check");
    EXPECT_FALSE(with_the_other);

    fs::remove(results + ".check");
    put(results + ".check", "");
    fs::create_symlink(results + ".check", results + ".context");  // the two side files are one
    which = saidas.lado_misturado(of_results, with_the_other);
    ASSERT_NE(which, nullptr);
    EXPECT_EQ(*which, results + ".context");
    EXPECT_TRUE(with_the_other);
    for (const char* side : {".check", ".context"}) fs::remove(results + side);
}

TEST(PrivateFolder, IsRemovedWithEverythingInItButNothingALinkPointsTo) {
    const std::string outside = kScratch + "outside", folder = kScratch + "private";
    fs::remove_all(outside);
    fs::remove_all(folder);
    fs::create_directories(outside);
    put(outside + "/kept", "kept");
    fs::create_directories(folder + "/a/b/c");
    for (int k = 0; k < 300; ++k) put(folder + "/." + std::to_string(k) + ".pgm.XXXXXX", "x");
    put(folder + "/a/b/c/deep", "x");
    fs::create_directory_symlink(outside, folder + "/link");
    fs::create_directory_symlink(outside, folder + "/a/link");
    EXPECT_TRUE(apaga_pasta(folder.c_str()));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(get(outside + "/kept"), "kept");
    EXPECT_TRUE(apaga_pasta(folder.c_str()));  // nothing there: nothing to do
    fs::remove_all(outside);
}

// The look of an image file that tells a change: every one-byte change of
// files of 0 to 20 bytes and of one past the read block's size changes the
// hash, and the same bytes written anew give the same hash.
TEST(ImageLook, EveryOneByteChangeChangesTheHashAndTheSameBytesKeepIt) {
    const std::string path = scratch("look.pbm");
    std::vector<size_t> sizes(21);
    std::iota(sizes.begin(), sizes.end(), size_t{0});
    sizes.push_back((size_t{1} << 20) + 3);
    for (const size_t size : sizes) {
        std::string text(size, '0');
        for (size_t k = 0; k < size; ++k) text[k] = char('0' + k % 7);
        put(path, text);
        const Impressao original = impressao_de(path, true);
        ASSERT_TRUE(original.lida && original.resumida) << size;
        EXPECT_EQ(original.tamanho, off_t(size));
        put(path, text);
        EXPECT_EQ(impressao_de(path, true).resumo, original.resumo) << size;
        std::set<uint64_t> seen = {original.resumo};
        for (size_t k = 0; k<size; k += size> 64 ? 65521 : 1) {
            std::string changed = text;
            changed[k] = char(changed[k] ^ 1);
            put(path, changed);
            EXPECT_TRUE(seen.insert(impressao_de(path, true).resumo).second) << size << " " << k;
        }
        put(path, text + '\0');  // a zero byte added is no padding
        EXPECT_NE(impressao_de(path, true).resumo, original.resumo) << size;
    }
    EXPECT_FALSE(impressao_de(kScratch + "missing", true).lida);
}

// An image changed between two passes while no program ran (by hand, or by
// something a program left behind) is found by its hash at the next pass:
// said once, recorded beside the results, its programs not started again,
// and its facts kept from before.
TEST(ImageLook, AnImageChangedBetweenPassesKeepsItsFactsAndRunsNoMore) {
    const std::string image = scratch("between.pbm"), program = scratch("counting.sh"), runs = scratch("runs");
    const std::string results = scratch("between.csv");
    fs::remove(results + ".context");
    put(image, "P1\n6 5\n000000\n000000\n001100\n000000\n000000\n");
    put(program, "#!/bin/sh\necho run >> " + runs + "\nprintf 1.5\n");
    fs::permissions(program, fs::perms::owner_all);
    const std::vector<Programa> programs = {{"A", program}, {"B", program}};
    std::vector<int> order = {0, 1};
    std::vector<double> times(2);
    EstadoLote state;
    state.resultados = results;
    auto pass = [&] {
        FILE* file = std::fopen(image.c_str(), "r");
        return mede_imagem(file, image, "between.pbm", 1, programs, order, times, state, {});
    };
    const Medida first = pass();
    EXPECT_FALSE(first.mudada);
    EXPECT_EQ(times, (std::vector<double>{1.5, 1.5}));
    EXPECT_EQ(first.fatos.objetos, 2);
    // The same size and count of 1s, one pixel moved, the time of the last
    // change set back as it was.
    const auto when = fs::last_write_time(image);
    put(image, "P1\n6 5\n000000\n000000\n000110\n000000\n000000\n");
    fs::last_write_time(image, when);
    testing::internal::CaptureStderr();
    const Medida second = pass();
    const Medida third = pass();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "labelbench: between.pbm: changed during the batch while no program ran; no later time of it is "
              "taken\n");
    for (const Medida& later : {second, third}) {
        EXPECT_TRUE(later.mudada);
        EXPECT_EQ(later.fatos.objetos, 2);
        EXPECT_EQ(later.fatos.altura, 5);
        EXPECT_EQ(later.sem_tempo, (std::vector<bool>{true, true}));
    }
    EXPECT_TRUE(std::isnan(times[0]) && std::isnan(times[1]));
    EXPECT_EQ(get(runs), "run\nrun\n");  // the first pass's two runs only
    EXPECT_EQ(get(results + ".context"), "changed_image.1=- between.pbm\n");
    EXPECT_EQ(confere_medida(third, programs, kScratch, "between.pbm", 1, state),
              "1,2,,disagree changed,between.pbm\n");
}

TEST(Shuffle, AnyNumberOfProgramsKeepsAPermutationAndSixKeepTheirDraws) {
    std::srand(11);
    for (int n : {1, 2, 3, 6, 7, 20}) {
        std::vector<int> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        for (int image = 0; image < 200; ++image) {
            embaralha(std::span<int>(order), std::rand);
            std::vector<int> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            for (int k = 0; k < n; ++k) ASSERT_EQ(sorted[size_t(k)], k) << n;
        }
        EXPECT_EQ(indice_sorteado(2147483647, n), n - 1);
        EXPECT_EQ(indice_sorteado(0, n), 0);
    }
    for (int draw : {0, 357973603, 357973604, 1789868019, 2147483647})
        EXPECT_EQ(indice_sorteado(draw, 6), indice_sorteado(draw));
}

// A label image in the writer's layout.
std::string labels(int cols, int rows, int count, const std::vector<int>& cells) {
    std::string text = "P2\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n" + std::to_string(count) + "\n";
    for (size_t k = 0; k < cells.size(); ++k) {
        char cell[16];
        std::snprintf(cell, sizeof cell, "%4d ", cells[k]);
        text += cell;
        if ((k + 1) % size_t(cols) == 0) text += "\n";
    }
    return text;
}

TEST(CrossCheck, ReadsALabelImageOnlyWhenWholeAndOfTheImagesSize) {
    const struct {
        std::string text;
        int cols, rows;  // the image's size (0, 0: any)
        bool ok;
        std::string reason;
    } cases[] = {
        {labels(3, 2, 2, {1, 0, 2, 1, 0, 2}), 3, 2, true, ""},
        {labels(3, 2, 2, {1, 0, 2, 1, 0, 2}), 0, 0, true, ""},
        {"P2 3 2 0 0 0 0 0 0 0", 3, 2, true, ""},  // any white space
        {labels(3, 2, 2, {1, 0, 2, 1, 0, 2}), 2, 3, false, "size 3x2, the image is 2x3"},
        {labels(3, 2, 2, {1, 0, 2, 1, 0}), 3, 2, false, "label data ends after 5 of 6 pixels"},
        {labels(3, 2, 2, {1, 0, 2, 1, 0, 2, 2}), 3, 2, false, "more than 6 labels"},
        {labels(3, 2, 2, {1, 0, 7, 1, 0, 2}), 3, 2, false, "label 7 at row 0, column 2 out of range"},
        {labels(3, 2, 2, {1, 0, -1, 1, 0, 2}), 3, 2, false, "label -1 at row 0, column 2 out of range"},
        {labels(3, 2, -1, {1, 0, 2, 1, 0, 2}), 3, 2, false, "a negative component count"},
        {"P1\n3 2\n2\n", 3, 2, false, "not a label image (no P2 first)"},
        {"P2\n3 2\n", 3, 2, false, "not a label image (no size and count)"},
        {"P2\n65536 65536\n0\n", 0, 0, false, "size 65536x65536 out of range"},
        {"P2\n3 2\n2\n1 0 x 1 0 2", 3, 2, false, "label data ends after 2 of 6 pixels"},
    };
    for (const auto& c : cases) {
        const std::string path = scratch("labels.pgm");
        put(path, c.text);
        const Rotulos read = le_rotulos(path.c_str(), c.cols, c.rows);
        EXPECT_EQ(read.ok, c.ok) << c.text;
        EXPECT_EQ(read.motivo, c.reason) << c.text;
        if (c.ok) {
            EXPECT_EQ(read.largura, 3);
            EXPECT_EQ(read.componentes, c.text[0] == 'P' && c.text[2] == ' ' ? 0 : 2);
        }
    }
    EXPECT_EQ(le_rotulos(scratch("never_written.pgm").c_str(), 3, 2).motivo, "no label image written");
}

// Every pair of label images of a 2x2 image with labels 0 to 3 (256
// images): the comparison finds the partitions equal exactly when, for every
// two pixels, both images agree on whether each is foreground and on whether
// the two share a label.
TEST(CrossCheck, PartitionsCompareAlikeExactlyWhenEveryPairOfPixelsDoes) {
    constexpr int kPixels = 4;
    std::vector<std::vector<int>> images;
    for (int code = 0; code < 256; ++code) {
        std::vector<int> cells;
        for (int k = 0; k < kPixels; ++k) cells.push_back(code >> (2 * k) & 3);
        images.push_back(cells);
    }
    std::vector<std::string> paths;
    for (size_t k = 0; k < images.size(); ++k) {
        paths.push_back(scratch("pair_" + std::to_string(k) + ".pgm"));
        put(paths.back(), labels(2, 2, 3, images[k]));
    }
    // The first n pixels of a and b: same foreground, and every two pixels
    // share a label in one exactly when they do in the other.
    auto alike = [](const std::vector<int>& a, const std::vector<int>& b, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if ((a[i] == 0) != (b[i] == 0)) return false;
            for (size_t j = 0; j < n; ++j)
                if (a[i] && a[j] && (a[i] == a[j]) != (b[i] == b[j])) return false;
        }
        return true;
    };
    size_t agreeing = 0;
    for (size_t a = 0; a < images.size(); ++a) {
        const Rotulos ref = le_rotulos(paths[a].c_str(), 2, 2);
        ASSERT_TRUE(ref.ok);
        for (size_t b = 0; b < images.size(); ++b) {
            const Comparacao result = compara_rotulos(paths[a].c_str(), ref, paths[b].c_str());
            ASSERT_TRUE(result.outro.ok);
            const bool expected = alike(images[a], images[b], kPixels);
            ASSERT_EQ(result.particao_igual, expected) << a << " " << b;
            agreeing += expected;
            if (expected) {
                EXPECT_EQ(result.primeiro_pixel, -1);
                continue;
            }
            // The first pixel where they part: the pixels before it agree.
            const int64_t first = result.primeiro_pixel;
            ASSERT_GE(first, 0);
            EXPECT_TRUE(alike(images[a], images[b], size_t(first))) << a << " " << b;
            EXPECT_FALSE(alike(images[a], images[b], size_t(first) + 1)) << a << " " << b;
        }
    }
    // Both outcomes occur in the sweep.
    EXPECT_GT(agreeing, images.size());
    EXPECT_LT(agreeing, images.size() * images.size());
}

// Every label image of a 2x2 image with labels 0 to 3 and a claimed count
// of 0 to 4, against four foregrounds: taken exactly when a plain reading of
// the rule holds, 0 on background, 1 to the count on foreground, and every
// label of 1 to the count in use.
TEST(CrossCheck, ALabelImageIsTakenExactlyWhenItIsRightForTheInputOnItsOwn) {
    const std::vector<std::vector<bool>> foregrounds = {
        {false, false, false, false}, {true, true, true, true}, {true, false, false, true}, {false, true, true, false}};
    const std::string path = scratch("own.pgm");
    size_t taken = 0, cases = 0;
    for (const auto& foreground : foregrounds) {
        Frente frente;
        frente.pixels = foreground;
        frente.largura = frente.altura = 2;
        frente.primeiro_plano = std::count(foreground.begin(), foreground.end(), true);
        for (int code = 0; code < 256; ++code) {
            std::vector<int> cells;
            for (int k = 0; k < 4; ++k) cells.push_back(code >> (2 * k) & 3);
            for (int count = 0; count <= 4; ++count) {
                bool right = true;
                std::set<int> used;
                for (size_t k = 0; k < 4; ++k) {
                    if (foreground[k] != (cells[k] != 0) || cells[k] > count) right = false;
                    if (cells[k]) used.insert(cells[k]);
                }
                right = right && int(used.size()) == count;
                put(path, labels(2, 2, count, cells));
                const Rotulos read = le_rotulos(path.c_str(), frente);
                ASSERT_EQ(read.ok, right) << code << " " << count << " " << read.motivo;
                EXPECT_EQ(read.motivo.empty(), right);
                taken += right;
                ++cases;
            }
        }
    }
    EXPECT_GT(taken, 4u);
    EXPECT_LT(taken, cases);
}

TEST(CrossCheck, ALabelImageWrongForTheInputIsRefusedWithWhereAndWhy) {
    Frente frente;
    frente.pixels = {true, false, true, true, false, false};  // 3x2, two components
    frente.largura = 3;
    frente.altura = 2;
    frente.primeiro_plano = 3;
    const struct {
        std::string text, reason;
    } cases[] = {
        {labels(3, 2, 2, {1, 0, 2, 2, 0, 0}), ""},
        {labels(3, 2, 0, {0, 0, 0, 0, 0, 0}), "label 0 on foreground at row 0, column 0"},
        {labels(3, 2, 2, {1, 0, 2, 2, 0, 1}),  // so small an image is all frame
         "label 1 on background at row 1, column 2, inside the two-pixel frame along the border, which is "
         "background by contract"},
        {labels(3, 2, 2, {1, 0, 3, 2, 0, 0}), "label 3 at row 0, column 2 is above its count of 2 components"},
        {labels(3, 2, 3, {1, 0, 2, 2, 0, 0}), "3 components claimed, 2 labels in use"},
        {labels(3, 2, 4, {1, 0, 2, 2, 0, 0}), "4 components claimed, more than the image's 3 foreground pixels"},
        {"P2\n3 2\n99999999999999\n", "99999999999999 components claimed, more than the image's 3 foreground pixels"},
        {labels(2, 3, 2, {1, 0, 2, 2, 0, 0}), "size 2x3, the image is 3x2"},
    };
    const std::string path = scratch("wrong.pgm");
    for (const auto& c : cases) {
        put(path, c.text);
        const Rotulos read = le_rotulos(path.c_str(), frente);
        EXPECT_EQ(read.ok, c.reason.empty()) << c.text;
        EXPECT_EQ(read.motivo, c.reason) << c.text;
    }
}

// A label on background is said to lie in the two-pixel frame exactly when
// it does: every pixel of a small image but its one foreground pixel, against
// a plain reading of the frame's bounds.
TEST(CrossCheck, ALabelOnBackgroundIsSaidToLieInTheFrameExactlyWhenItDoes) {
    constexpr int kCols = 7, kRows = 6;
    constexpr size_t kForeground = 2 * kCols + 2;  // row 2, column 2
    Frente frente;
    frente.pixels.assign(kCols * kRows, false);
    frente.pixels[kForeground] = true;
    frente.largura = kCols;
    frente.altura = kRows;
    frente.primeiro_plano = 1;
    const std::string path = scratch("frame.pgm");
    size_t inFrame = 0;
    for (size_t pixel = 0; pixel < frente.pixels.size(); ++pixel) {
        if (pixel == kForeground) continue;
        std::vector<int> cells(frente.pixels.size(), 0);
        cells[kForeground] = cells[pixel] = 1;
        put(path, labels(kCols, kRows, 1, cells));
        const int row = int(pixel) / kCols, col = int(pixel) % kCols;
        const bool frame = row < 2 || col < 2 || row >= kRows - 2 || col >= kCols - 2;
        inFrame += frame;
        EXPECT_EQ(le_rotulos(path.c_str(), frente).motivo,
                  "label 1 on background at row " + std::to_string(row) + ", column " + std::to_string(col) +
                      (frame ? ", inside the two-pixel frame along the border, which is background by contract" : ""));
    }
    EXPECT_EQ(inFrame, size_t(kCols * kRows - 3 * 2));
}

TEST(CrossCheck, TheOtherFileIsReadAsStrictlyAsTheReference) {
    const std::string ref = scratch("ref.pgm");
    put(ref, labels(3, 2, 2, {1, 0, 2, 1, 0, 2}));
    const Rotulos read = le_rotulos(ref.c_str(), 3, 2);
    ASSERT_TRUE(read.ok);
    const struct {
        std::string text;
        bool ok, alike;
        int64_t components;
        std::string reason;
    } cases[] = {
        {labels(3, 2, 2, {2, 0, 1, 2, 0, 1}), true, true, 2, ""},   // renumbered
        {labels(3, 2, 5, {2, 0, 1, 2, 0, 1}), true, true, 5, ""},   // the count is compared by the caller
        {labels(3, 2, 1, {1, 0, 1, 1, 0, 1}), true, false, 1, ""},  // merged
        {labels(3, 2, 2, {1, 1, 2, 1, 0, 2}), true, false, 2, ""},  // more foreground
        {labels(2, 3, 2, {1, 0, 2, 1, 0, 2}), false, false, 0, "size 2x3, the image is 3x2"},
        {labels(3, 2, 2, {1, 0, 2, 1, 0}), false, false, 0, "label data ends after 5 of 6 pixels"},
        {labels(3, 2, 2, {1, 0, 2, 1, 0, 2, 0}), false, false, 0, "more than 6 labels"},
    };
    for (const auto& c : cases) {
        const std::string other = scratch("other.pgm");
        put(other, c.text);
        const Comparacao result = compara_rotulos(ref.c_str(), read, other.c_str());
        EXPECT_EQ(result.outro.ok, c.ok) << c.text;
        EXPECT_EQ(result.outro.motivo, c.reason) << c.text;
        if (c.ok) {
            EXPECT_EQ(result.particao_igual, c.alike) << c.text;
            EXPECT_EQ(result.outro.componentes, c.components) << c.text;
        }
    }
}

// The report child: its output thrown away, and every way it can fail said
// as the driver's line gives it; past its limit it is ended.
TEST(ReportChild, SucceedsOnExitZeroAndSaysHowItFailedOtherwise) {
    const struct {
        std::vector<std::string> argv;
        double limit;
        std::string reason;
    } cases[] = {
        {{"/bin/sh", "-c", "echo the whole report; exit 0"}, 600, ""},
        {{"/bin/sh", "-c", "exit 3"}, 600, "the report failed (exit status 3)"},
        {{"/bin/sh", "-c", "kill -9 $$"}, 600, "the report failed (signal 9)"},
        // 60 s against a limit of 0.2 s: ended by the limit on any machine.
        {{"/bin/sleep", "60"}, 0.2, "the report failed (no end within 0.2 s)"},
        {{"/no/such/report", "--out", "x/"}, 600, "/no/such/report: cannot start: No such file or directory"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const std::string reason = corre_relatorio(c.argv, c.limit);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.argv[0];
        EXPECT_EQ(reason, c.reason) << c.argv.back();
    }
}

}  // namespace
