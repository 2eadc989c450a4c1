#pragma once

// The batch benchmark's work on one image, as the batch runner (runner.h)
// takes it for the menu's options 7 and 8 and the scriptable batch: the
// image's facts, one timed run of every program in a freshly shuffled order,
// the image watched for changes meanwhile, and its cross-check
// (crosscheck.h) started once per batch.

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "bench/execute.h"
#include "bench/files.h"

struct Programa {
    std::string nome;     // display name: the executable's file name
    std::string caminho;  // what is started: "./Tessal", or a path
};

// The table's programs as the menu starts them: "./" + name.
std::vector<Programa> programas_da_tabela();

struct Fatos {
    bool lida = false;
    std::string motivo;  // why the reader refused the image, when !lida
    // 0 for facts the reader did not give; a refused image whose header
    // gave a valid size keeps that size, with a count of 0.
    int32_t altura = 0, largura = 0, objetos = 0;
};

// What is known of an image file, to tell whether it changed: its identity,
// size and times, and a hash of its bytes when `resumida`.
struct Impressao {
    bool lida = false;  // false when it could not be looked at
    bool resumida = false;
    dev_t dispositivo = 0;
    ino_t inode = 0;
    off_t tamanho = 0;
    timespec modificada{}, mudada{};
    uint64_t resumo = 0;
};

// Looks at the file at `caminho`, reading it through for the hash when
// `resumir`.
Impressao impressao_de(const std::string& caminho, bool resumir);

// What one batch over one list keeps from pass to pass.
struct EstadoLote {
    // Positions of images the reader refused whose reasons were shown: their
    // programs' complaints are not repeated in later passes.
    std::set<int> recusadas;
    Trava trava;             // on the results file, from its first opening to the batch's end
    std::string resultados;  // the results file's path: changes are recorded beside it
    // By image path: each image as it was before its first run, and its
    // facts then.
    std::map<std::string, Impressao> impressoes;
    std::map<std::string, Fatos> fatos;
    // By image path: the images a program changed (or, "", that changed
    // while none ran); their later times are not taken.
    std::map<std::string, std::string> mudadas;
    // By program index: the programs that gave a time at least once.
    std::vector<bool> deu_tempo;
};

// One run of `programa` on `nome`, writing its label image to `saida` when
// not empty; `calado` sends its standard error (and the children's) to
// /dev/null.
Execucao roda(const Programa& programa, const std::string& nome, const std::string& saida, uint64_t pixels,
              bool calado);

// "labelbench: NAME: TEXT" on standard error, the name escaped.
void avisa(const std::string& nome, const std::string& texto);

// Says on standard error which programs gave no time in the whole batch;
// true when one did not.
bool avisa_sem_tempo(const EstadoLote& estado, std::span<const Programa> programas);

// Reads the open image for its height, width and count of 1s, and frees it.
Fatos le_fatos(FILE* imagem);

// Shuffles `ordem` (a permutation of the programs' indices), then runs each
// program once on `nome` in that order with no output name, storing its time
// (NaN when it gave none) by index in `tempos`; `pixels` (the image's pixel
// count) sets the run time limit. `antes` is called with each
// index before its run. A run that gives no time is reported on standard
// error, unless `calado`, which also silences the programs' own complaints.
// `falhou` (by index) tells which runs gave no time. `depois`, when given,
// is called with each index after its run: false makes that run and the
// ones still to come runs that gave no time, and none of them is started.
// `deu_tempo` (by index), when given, gets true for each run that gave a time.
void mede(std::span<const Programa> programas, std::span<int> ordem, const std::string& nome, uint64_t pixels,
          std::span<double> tempos, std::vector<bool>& falhou, bool calado, const std::function<void(size_t)>& antes,
          const std::function<bool(size_t)>& depois = {}, std::vector<bool>* deu_tempo = nullptr);

// The pixel count that sets the run time limit on an image.
uint64_t pixels_de(const Fatos& fatos);

// One image of a pass, as both batches take it: its facts from the open
// file at `caminho`, which it closes (a refusal said once per batch), then
// one timed run of every program (mede). The image is looked at before the
// first pass and after every run, outside the timed part: a program that
// changes it is named on standard error and beside the results
// ("changed_image.N=Program image" in RESULTS.context), its run and every
// later one on the image give no time, and the image keeps the facts it had.
// `imagem` is null for an image a program changed before (it is not read).
struct Medida {
    Fatos fatos;
    std::vector<bool> sem_tempo;  // by index: the runs that gave no time
    bool avisada = false;         // a refused image whose complaints were shown before
    bool mudada = false;          // a program changed the image: its times are not taken
};
Medida mede_imagem(FILE* imagem, const std::string& caminho, const std::string& nome, int posicao,
                   std::span<const Programa> programas, std::span<int> ordem, std::span<double> tempos,
                   EstadoLote& estado, const std::function<void(size_t)>& antes);

// confere() on a measured image, quiet about what its timed runs said, with
// the image looked at after every run as in mede_imagem.
std::string confere_medida(const Medida& medida, std::span<const Programa> programas, const std::string& base,
                           const std::string& nome, int posicao, EstadoLote& estado);

// The scriptable batch, `labelbench --list LIST --results RESULTS ...`, and
// `--help` and `--programs`; `base` is BASE_DIR. Returns the exit status.
int lote_roteirizado(int argc, char** argv, const std::string& base);

// How long the report program of --report may take. A report of a large
// batch takes seconds, its charts by gnuplot included, and the report itself
// ends a gnuplot that has not finished in 300 s: twice that leaves the
// report the time to say so in its own words first, and still ends a report
// that hangs, which would otherwise hold a script waiting on the batch for
// ever. The batch's results are kept either way.
inline constexpr double kLimiteRelatorio = 600.0;  // seconds

// Runs the report program, argumentos[0], with the rest as its arguments,
// its standard output thrown away and its standard error the driver's, and
// ends it (SIGTERM, then SIGKILL) past `limite` seconds. Empty when it
// exited with status 0; otherwise why not, for the driver's line on
// standard error: "PROGRAM: cannot start: REASON" or "the report failed
// (exit status N | signal N | no end within S s | cannot wait for it: REASON)".
std::string corre_relatorio(const std::vector<std::string>& argumentos, double limite);
