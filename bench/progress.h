#pragma once

// A status line on standard error, rewritten in place, kept only when
// standard error is a terminal: long batches show where they are without
// touching standard output.

// Replaces the status line with `texto`.
void progresso_mostra(const char* texto);

// Removes the status line, so that a message can follow on a clean line.
void progresso_limpa();
