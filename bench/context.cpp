/*
 * Builds the key=value lines that describe the machine around a batch and appends them to a text
 * record next to the results. The line builders return strings and write nothing; anota_contexto
 * does the writing. Load comes from /proc/loadavg, the thread count from the environment or else
 * the affinity mask.
 */
#include "bench/context.h"

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/files.h"
#include "bench/progress.h"
#include "bench/results.h"
#include "common/text.h"
#include "programs/thread_count.h"

std::string carga_atual() {
    FILE* arquivo = std::fopen("/proc/loadavg", "r");
    if (!arquivo) return "";
    char um[32], cinco[32], quinze[32];
    // A width of 31 leaves room for the terminating zero in each 32-byte buffer; fewer than three
    // fields count as no reading.
    const bool lidos = std::fscanf(arquivo, "%31s %31s %31s", um, cinco, quinze) == 3;
    std::fclose(arquivo);
    return lidos ? std::string(um) + " " + cinco + " " + quinze : std::string();
}

std::string threads_dos_rotuladores() {
    const char* valor = std::getenv("LABELBENCH_THREADS");
    // A variable set but empty counts as unset, so the affinity mask decides.
    if (valor && *valor) {
        // As the labellers read it, by their own rule; anything else they
        // refuse (and the driver before its first run), and it must not
        // break the record's lines.
        const int contagem = parse_thread_count(valor);
        if (contagem == 0) return "invalid";
        return std::to_string(contagem);
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return "";
    return std::to_string(CPU_COUNT(&cpus));
}

std::string linhas_inicio_lote() {
    const char* cpu = std::getenv("LABELBENCH_CPU");
    std::string linhas = "pinning=" + std::string(cpu ? cpu : "") + "\n";
    linhas += "threads=" + threads_dos_rotuladores() + "\n";
    const std::string carga = carga_atual();
    // Without a reading this line is left out, whereas linha_carga keeps its line so the pass
    // number is still recorded.
    if (!carga.empty()) linhas += "load_start=" + carga + "\n";
    return linhas;
}

std::string linha_carga(long passagem) {
    const std::string carga = carga_atual();
    return "load_pass=" + std::to_string(passagem) + (carga.empty() ? "" : " " + carga) + "\n";
}

void anota_contexto(const std::string& caminho_resultados, const std::string& linhas) {
    const std::string caminho = caminho_resultados + ".context";
    FILE* arquivo = abre_acrescimo(caminho.c_str());
    const bool escrito = arquivo && acrescenta_linha(arquivo, linhas);
    // Saved before fclose, which may overwrite errno; used only when the file did not open.
    const int erro = errno;
    if (arquivo) std::fclose(arquivo);
    if (escrito) return;
    progresso_limpa();
    std::fprintf(stderr, "labelbench: %s: %s\n", shown(caminho).c_str(),
                 arquivo ? "cannot write" : std::strerror(erro));
}
