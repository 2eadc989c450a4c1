#pragma once

// One timed run of a labeller program: start "./" + program from the working
// directory, read the time it prints, wait for it to end.

#include <string>
#include <string_view>

// What one run gave: the time, or why there is none.
struct Execucao {
    bool ok = false;
    double tempo = 0.0;   // milliseconds, when ok
    std::string motivo;   // why no time was read, when !ok
};

// Starts "./" + programa with the input name and, when not empty, the output
// name as its only arguments (no shell), reads one number from its standard
// output as "%lf" does and waits for it. The exit status of a child that
// printed a number is not looked at.
Execucao executa(const char* programa, const char* entrada, const char* saida);

// executa(), with a run that gave no time turned into NaN and one line on
// standard error naming the program, the input name and the reason.
double execute(const char* programa, const char* entrada, const char* saida);

// The number "%lf" reads from the start of what a child printed; false when
// there is none.
bool le_tempo(std::string_view impresso, double& tempo);

// Why `impresso` (what a child printed, with status as waitpid gave it) holds
// no time, in one line.
std::string motivo_sem_tempo(std::string_view impresso, int status);
