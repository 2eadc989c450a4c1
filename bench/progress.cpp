/*
 * Keeps one status line on standard error by returning to its start and erasing it before each
 * rewrite. A flag remembers whether text is showing, so clearing an absent line writes nothing.
 */
#include "bench/progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool mostrando = false;

}  // namespace

bool progresso_em_linha() {
    static const bool em_linha = [] {
        const char* pedido = std::getenv("LABELBENCH_PROGRESS");
        return isatty(STDERR_FILENO) == 1 || (pedido && std::strcmp(pedido, "1") == 0);
    }();
    return em_linha;
}

void progresso_mostra(const char* texto) {
    if (!progresso_em_linha()) return;
    std::fprintf(stderr, "\r\033[K%s", texto);
    mostrando = true;
}

void progresso_limpa() {
    if (!mostrando) return;
    std::fputs("\r\033[K", stderr);
    mostrando = false;
}

std::string duracao(double segundos) {
    // Rounding comes before the unit is chosen: 59.6 becomes 60 and prints "1m00s", not "60s".
    const long s = std::lround(segundos);
    char texto[64];
    if (s >= 3600) {
        std::snprintf(texto, sizeof texto, "%ldh%02ldm", s / 3600, s / 60 % 60);
    } else if (s >= 60) {
        std::snprintf(texto, sizeof texto, "%ldm%02lds", s / 60, s % 60);
    } else {
        std::snprintf(texto, sizeof texto, "%lds", s);
    }
    return texto;
}

std::string tempo_restante(double decorrido, double feitas, double total) {
    if (feitas <= 0 || feitas >= total) return "";
    // Assumes the mean time per step so far: 30 seconds for 10 of 50 steps leaves 3 * 40 = 120,
    // shown as "2m00s".
    return ", about " + duracao(decorrido / feitas * (total - feitas)) + " left";
}
