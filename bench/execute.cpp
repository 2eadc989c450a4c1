#include "bench/execute.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "bench/progress.h"

extern char** environ;

namespace {

// A labeller prints a few dozen bytes; reading stops here so that a child
// printing without end cannot hold the driver.
constexpr size_t kSaidaMaxima = 4096;
constexpr size_t kBytesMostrados = 40;

std::string descreve_status(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int sinal = WTERMSIG(status);
        const char* nome = strsignal(sinal);
        return "killed by signal " + std::to_string(sinal) + (nome ? std::string(": ") + nome : "");
    }
    return "status " + std::to_string(status);
}

// The first bytes of what a child printed, kept on one line.
std::string mostra_bytes(std::string_view bytes) {
    std::string texto;
    for (size_t k = 0; k < bytes.size() && k < kBytesMostrados; ++k) {
        const unsigned char ch = static_cast<unsigned char>(bytes[k]);
        switch (ch) {
        case '\n': texto += "\\n"; break;
        case '\r': texto += "\\r"; break;
        case '\t': texto += "\\t"; break;
        case '"': texto += "\\\""; break;
        case '\\': texto += "\\\\"; break;
        default:
            if (ch >= 0x20 && ch < 0x7f) {
                texto += static_cast<char>(ch);
            } else {
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02x", ch);
                texto += escape;
            }
        }
    }
    if (bytes.size() > kBytesMostrados) texto += "...";
    return texto;
}

Execucao falha(std::string motivo) { return {false, 0.0, std::move(motivo)}; }

}  // namespace

bool le_tempo(std::string_view impresso, double& tempo) {
    // sscanf stops at the first NUL, as "%lf" on the stream would stop at a
    // byte that cannot continue a number.
    const std::string texto(impresso);
    return std::sscanf(texto.c_str(), "%lf", &tempo) == 1;
}

std::string motivo_sem_tempo(std::string_view impresso, int status) {
    const std::string fim = " (" + descreve_status(status) + ")";
    if (impresso.empty()) return "printed nothing" + fim;
    return "printed \"" + mostra_bytes(impresso) + "\" instead of a time" + fim;
}

Execucao executa(const char* programa, const char* entrada, const char* saida) {
    const std::string caminho = std::string("./") + programa;
    char* argumentos[] = {const_cast<char*>(caminho.c_str()), const_cast<char*>(entrada),
                          saida[0] != '\0' ? const_cast<char*>(saida) : nullptr, nullptr};

    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0) return falha(std::string("cannot create a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, tubo[1], STDOUT_FILENO);
    pid_t filho = -1;
    const int erro = posix_spawn(&filho, caminho.c_str(), &acoes, nullptr, argumentos, environ);
    posix_spawn_file_actions_destroy(&acoes);
    close(tubo[1]);
    if (erro != 0) {
        close(tubo[0]);
        return falha("cannot start " + caminho + ": " + std::strerror(erro));
    }

    std::string impresso;
    char bloco[512];
    while (impresso.size() < kSaidaMaxima) {
        const ssize_t lidos = read(tubo[0], bloco, std::min(sizeof bloco, kSaidaMaxima - impresso.size()));
        if (lidos > 0) {
            impresso.append(bloco, static_cast<size_t>(lidos));
        } else if (lidos == 0 || errno != EINTR) {
            break;
        }
    }
    close(tubo[0]);

    int status = 0;
    while (waitpid(filho, &status, 0) < 0 && errno == EINTR) {
    }

    Execucao resultado;
    if (le_tempo(impresso, resultado.tempo)) {
        resultado.ok = true;
        return resultado;
    }
    return falha(motivo_sem_tempo(impresso, status));
}

double execute(const char* programa, const char* entrada, const char* saida) {
    const Execucao resultado = executa(programa, entrada, saida);
    if (resultado.ok) return resultado.tempo;
    progresso_limpa();
    std::fprintf(stderr, "labelbench: %s: %s: %s\n", programa, entrada, resultado.motivo.c_str());
    return std::numeric_limits<double>::quiet_NaN();
}
