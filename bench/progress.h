#pragma once

// A status line on standard error, rewritten in place, kept only when
// standard error is a terminal (or LABELBENCH_PROGRESS=1 says that what
// reads it shows it as one, as the main job does when it copies the
// driver's standard error to its log): long batches show where they are
// without touching standard output.

#include <cstddef>
#include <string>

// The status line is shown.
bool progresso_em_linha();

// Replaces the status line with `texto`.
void progresso_mostra(const char* texto);

// Removes the status line, so that a message can follow on a clean line.
void progresso_limpa();

// Whether a child's standard error goes through the driver (progresso_repassa)
// rather than straight to the driver's: while the status line is shown on
// the standard error the driver started with (not while it is silenced).
bool progresso_repassar();

// What a child wrote on its standard error, passed on after the status line
// is removed; a line it leaves open is ended before the next status line,
// which would otherwise erase it.
void progresso_repassa(const char* bytes, size_t tamanho);

// The cursor stands at the end of a line the driver did not end (a prompt
// whose answer the terminal did not echo): the next status line starts on
// a line of its own instead of erasing it.
void progresso_linha_aberta();

// A duration for people: "45s", "3m05s", "1h20m".
std::string duracao(double segundos);

// ", about 3m05s left" when `feitas` of `total` steps took `decorrido`
// seconds; "" before the first step and after the last.
std::string tempo_restante(double decorrido, double feitas, double total);
