#include "bench/progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

bool mostrando = false;

bool terminal() {
    static const bool eh_terminal = isatty(STDERR_FILENO) == 1;
    return eh_terminal;
}

}  // namespace

void progresso_mostra(const char* texto) {
    if (!terminal()) return;
    std::fprintf(stderr, "\r\033[K%s", texto);
    mostrando = true;
}

void progresso_limpa() {
    if (!mostrando) return;
    std::fputs("\r\033[K", stderr);
    mostrando = false;
}
