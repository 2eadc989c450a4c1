#pragma once

// Timed runs of a labeller program: one run (`execute`) and fifty with their
// report (`exec`). A program is started as "./" + name from the working
// directory, in a process group of its own, and what counts is the time it
// prints about its own labelling.

#include <cstdint>
#include <string>
#include <string_view>

// The run time limit with no LABELBENCH_TIMEOUT: a base for starting,
// reading and writing small images, and an allowance per million pixels,
// some twenty times what the slowest labeller takes on a loaded machine.
inline constexpr double kLimiteBase = 60.0;         // seconds
inline constexpr double kLimitePorMegapixel = 1.0;  // seconds

// Reads LABELBENCH_TIMEOUT (seconds per run) and LABELBENCH_CPU (the one CPU
// that the driver and its children run on, pinned here, before any child),
// checks LABELBENCH_THREADS by the parallel labellers' own rule,
// and sets up SIGINT, SIGQUIT, SIGTERM and SIGHUP to end the running
// child's process group before the driver ends. False, with one line on standard error, when
// a setting is not valid. An empty value counts as unset.
bool prepara_execucoes();

// Puts `base` in the environment that every child inherits, as
// LABELBENCH_BASE_DIR: a program built outside the project learns from it
// the folder its names lie in. False, with one line on standard error, when
// the environment cannot take it.
bool da_base_aos_filhos(const char* base);

// The time limit in seconds for one run on an image of `pixels` pixels
// (a plain bitmap's file size in bytes bounds its pixel count from above, so
// callers that have not read the image may pass that).
double limite_execucao(uint64_t pixels);

// What one run gave: the time, or why there is none.
struct Execucao {
    bool ok = false;
    double tempo = 0.0;  // milliseconds, when ok
    std::string motivo;  // why the run does not count, when !ok
};

// How a child ended: what it printed (the first bytes) and its wait status.
struct Termino {
    std::string impresso;
    int status = 0;
    bool cortado = false;  // it printed more than the driver keeps
};

// The number "%lf" reads from the start of what a child printed; false when
// there is none. `lidos` (when given) gets the number of bytes it took.
bool le_tempo(std::string_view impresso, double& tempo, size_t* lidos = nullptr);

// A run counts only when the child exited with status 0 and printed a
// finite, non-negative time in decimal notation, with nothing after it but
// white space, that is not above the run time limit `limite` (seconds),
// which the run would have been killed at.
Execucao julga(const Termino& termino, double limite);

// One run of `programa` with the input name and, when not empty, the output
// name as its only arguments (no shell). A program name without '/' is
// started as "./" + name from the working directory, one with '/' as the
// path it is. The time it printed when the run counts; otherwise NaN and the
// reason: in `*motivo` when given, else one line on standard error,
// "labelbench: programa: entrada: reason". A run past the time limit for
// `pixels` pixels is killed with its process group, as is whatever the child
// left behind once it has ended.
double execute(const char* programa, const char* entrada, const char* saida, uint64_t pixels,
               std::string* motivo = nullptr);

// Fifty runs of execute and three lines on standard output: the smallest,
// mean (sum / 50) and largest time. When no run gave a time, the three lines
// show nan, and standard error says so.
void exec(const char* programa, const char* entrada, const char* saida, uint64_t pixels);
