/*
 * Keeps one erasable line on standard error and formats the durations shown to people. Two flags
 * drive it: one says a status line is on screen and may be erased, the other that foreign text
 * ended without a newline. Showing, clearing and passing on child output all close such an open
 * line before they send the erase sequence.
 */
#include "bench/progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool mostrando = false;
bool linha_aberta = false;  // the terminal's last line is not the driver's to erase

// Ends a line left open by someone else, on a line of its own.
void fecha_linha() {
    if (!linha_aberta) return;
    std::fputc('\n', stderr);
    linha_aberta = false;
}

// The standard error the driver started with, to tell it from /dev/null
// while the driver silences it.
struct stat erro_inicial() {
    struct stat dados {};
    // Inode 0 marks a failed fstat; progresso_repassar then answers false on every call.
    if (fstat(STDERR_FILENO, &dados) != 0) dados.st_ino = 0;
    return dados;
}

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
    fecha_linha();
    std::fprintf(stderr, "\r\033[K%s", texto);
    mostrando = true;
}

void progresso_limpa() {
    fecha_linha();
    if (!mostrando) return;
    std::fputs("\r\033[K", stderr);
    mostrando = false;
}

bool progresso_repassar() {
    if (!progresso_em_linha()) return false;
    // Taken once, on the first call that gets this far, so that call must come before standard
    // error is redirected.
    static const struct stat inicial = erro_inicial();
    struct stat agora {};
    return inicial.st_ino != 0 && fstat(STDERR_FILENO, &agora) == 0 && agora.st_dev == inicial.st_dev &&
           agora.st_ino == inicial.st_ino;
}

void progresso_repassa(const char* bytes, size_t tamanho) {
    if (tamanho == 0) return;
    progresso_limpa();
    std::fwrite(bytes, 1, tamanho, stderr);
    std::fflush(stderr);
    linha_aberta = bytes[tamanho - 1] != '\n';
}

void progresso_linha_aberta() {
    if (progresso_em_linha()) linha_aberta = true;
}

std::string duracao(double segundos) {
    // Rounded before the unit is chosen: 59.6 becomes 60 and prints "1m00s", not "60s".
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
    // Mean time per step times the steps left: 30 s for 2 of 8 gives 15 * 6 = 90, ", about 1m30s
    // left".
    return ", about " + duracao(decorrido / feitas * (total - feitas)) + " left";
}
