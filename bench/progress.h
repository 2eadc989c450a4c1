#pragma once

// A status line on standard error, rewritten in place, kept only when
// standard error is a terminal (or LABELBENCH_PROGRESS=1 says that what
// reads it shows it as one, as the main job does when it copies the
// driver's standard error to its log): long batches show where they are
// without touching standard output.

#include <string>

// The status line is shown.
bool progresso_em_linha();

// Replaces the status line with `texto`.
void progresso_mostra(const char* texto);

// Removes the status line, so that a message can follow on a clean line.
void progresso_limpa();

// A duration for people: "45s", "3m05s", "1h20m".
std::string duracao(double segundos);

// ", about 3m05s left" when `feitas` of `total` steps took `decorrido`
// seconds; "" before the first step and after the last.
std::string tempo_restante(double decorrido, double feitas, double total);
