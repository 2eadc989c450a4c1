/*
 * Builds the key=value text that describes a batch: machine, settings, build, programs and
 * memory-copy timings. tamanhos_da_lista turns an image list into distinct sizes, the form in
 * which linhas_de_proveniencia takes them; that function then joins its own lines with those of
 * linhas_dos_programas and linhas_do_piso. A program that cannot be read or a floor that cannot be
 * timed becomes a value with its reason, so the record goes on without it.
 */
#include "bench/provenance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "bench/build_info.h"
#include "bench/context.h"
#include "bench/files.h"
#include "bench/progress.h"
#include "common/parse.h"
#include "common/text.h"
#include "common/words.h"
#include "machine/floor.h"
#include "machine/machine.h"
#include "machine/sha256.h"

namespace {

// The included file supplies the initializer itself, so it must hold one expression that converts
// to a C string.
const char* const kCommit =
#include "bench/commit.inc"
    ;

// Only the value goes through shown; the key is written as it stands, so it must hold no "=" or
// newline.
std::string linha(const std::string& chave, const std::string& valor) { return chave + "=" + shown(valor) + "\n"; }

std::string milissegundos(double ms) { return significant_text(ms, 6); }

// Pairs hold height first but the text puts width first: {480, 640} gives "640x480".
std::string tamanho(const std::pair<int32_t, int32_t>& t) {
    return std::to_string(t.second) + "x" + std::to_string(t.first);
}

// labelbench's own folder, where the build puts the programs it makes; ""
// when it cannot be found.
std::string pasta_do_driver() {
    std::error_code falha;
    const std::filesystem::path executavel = std::filesystem::read_symlink("/proc/self/exe", falha);
    return falha ? std::string() : executavel.parent_path().string();
}

std::string linhas_dos_programas(std::span<const Programa> programas) {
    const std::string pasta = pasta_do_driver();
    std::string linhas;
    for (size_t k = 0; k < programas.size(); ++k) {
        const Programa& programa = programas[k];
        const std::string chave = "program." + std::to_string(k + 1);
        std::error_code falha;
        std::filesystem::path caminho = std::filesystem::absolute(programa.caminho, falha);
        if (falha) caminho = programa.caminho;
        linhas += linha(chave, programa.nome);
        // Normalised as text only: "/a/b/../c" becomes "/a/c" without symbolic links being
        // followed. The digest and the stat below use the path as it was given.
        linhas += linha(chave + ".path", caminho.lexically_normal().string());
        std::string resumo, erro;
        linhas += linha(chave + ".sha256", sha256_file(programa.caminho, resumo, erro) ? resumo : "not read: " + erro);
        // This build's own: the very file of its name in the driver's folder.
        struct stat dele, da_pasta;
        // The order matters: both stat calls must succeed before mesmo_arquivo reads the
        // structures they fill. An unknown driver folder or a failed stat gives "no".
        const bool propria = !pasta.empty() && stat(programa.caminho.c_str(), &dele) == 0 &&
                             stat((pasta + "/" + programa.nome).c_str(), &da_pasta) == 0 &&
                             mesmo_arquivo(dele, da_pasta);
        linhas += linha(chave + ".own", propria ? "yes" : "no");
    }
    return linhas;
}

}  // namespace

std::string hora_utc() {
    const std::time_t agora = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&agora, &utc);
    char texto[32];
    std::strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return texto;
}

int threads_numero() {
    // "" and "invalid" are no number: 0.
    int threads = 0;
    parse_number(threads_dos_rotuladores(), threads);
    return threads;
}

std::string linhas_do_piso(const std::vector<std::pair<int32_t, int32_t>>& tamanhos, int threads) {
    const uint64_t disponivel = available_memory_bytes();
    const uint64_t cache_visto = last_level_cache_bytes();
    // A detected size of 0 means unknown, so the assumed size stands in, and floor_cache_assumed
    // records which of the two the timings used.
    const uint64_t cache = cache_visto ? cache_visto : kAssumedCacheBytes;
    std::string linhas = "floor_cache_bytes=" + std::to_string(cache) + "\n" +
                         "floor_cache_assumed=" + (cache_visto ? "no" : "yes") + "\n";
    if (threads > 1) linhas += "copy_threads=" + std::to_string(threads) + "\n";
    for (const auto& t : tamanhos) {
        const std::string nome = tamanho(t);
        // progresso_mostra makes the same test; this one only saves building the text.
        if (progresso_em_linha()) progresso_mostra(("memory-copy floor  " + nome).c_str());
        // Asked before anything is timed. A refused size gets its reason and skips the copy
        // timings as well.
        const std::string recusa = floor_refusal(t.first, t.second, disponivel, cache);
        if (!recusa.empty()) {
            linhas += linha("floor_not_timed." + nome, recusa);
            continue;
        }
        const double piso = memcpy_floor_ms(t.first, t.second, cache);
        if (piso > 0) linhas += "floor." + nome + "=" + milissegundos(piso) + "\n";
        else linhas += linha("floor_not_timed." + nome, "its arrays could not be had");
        // Checked anew for the threaded copy, this time without the cache size. A size refused
        // here simply has no copy lines; no reason is written.
        if (threads <= 1 || !floor_refusal(t.first, t.second, disponivel).empty()) continue;
        // With 8 threads, a 640x480 image gives copy.1.640x480 and copy.8.640x480, so the gain
        // from threads can be read from the pair.
        for (const int n : {1, threads}) {
            const double copia = parallel_copy_ms(t.first, t.second, n);
            if (copia > 0) linhas += "copy." + std::to_string(n) + "." + nome + "=" + milissegundos(copia) + "\n";
        }
    }
    return linhas;
}

std::string linhas_de_proveniencia(std::span<const Programa> programas,
                                   const std::vector<std::pair<int32_t, int32_t>>& tamanhos, int threads) {
    // The clock is read before the digests and the floor timings, so start_utc also covers the
    // time they take.
    std::string linhas = "start_utc=" + hora_utc() + "\n";
    for (const MachineItem& item : machine_items()) linhas += linha(item.key, item.value);
    const char* ajuste = std::getenv("LABELBENCH_THREADS");
    const char* limite = std::getenv("LABELBENCH_TIMEOUT");
    // getenv gives null for an unset variable, which a std::string cannot be built from; unset and
    // empty are therefore recorded alike.
    linhas += linha("threads_setting", ajuste ? ajuste : "");
    linhas += linha("timeout", limite ? limite : "");
    const std::string commit = kCommit;
    linhas += linha("commit", commit.empty() ? "not built from a git checkout" : commit);
    linhas += linha("compiler", CCL_COMPILER);
    linhas += linha("flags", CCL_CXX_FLAGS);
    linhas += linha("build_type", *CCL_BUILD_TYPE ? CCL_BUILD_TYPE : "none given");
    linhas += linhas_dos_programas(programas);
    linhas += linhas_do_piso(tamanhos, threads);
    return linhas;
}

std::string linha_fim_lote() { return "end_utc=" + hora_utc() + "\n"; }

// Two sets do separate work: lidas keeps a repeated name from being opened again, vistos keeps a
// size shared by different images from being listed twice. A list that does not open gives an
// empty result.
std::vector<std::pair<int32_t, int32_t>> tamanhos_da_lista(const std::string& base, const std::string& caminho_lista) {
    std::vector<std::pair<int32_t, int32_t>> tamanhos;
    Abertura como;
    FILE* lista = abre_leitura(caminho_lista.c_str(), como);
    if (!lista) return tamanhos;
    std::set<std::pair<int32_t, int32_t>> vistos;
    std::set<std::string> lidas;
    std::string nome;
    // Names past the limits the batch takes are its to refuse.
    while (le_palavra(lista, nome, 99)) {
        // The second limit covers the joined path: with a base of 150 characters, a name of 49 is
        // taken and one of 50 is passed over. The insert stands last, so only names within the
        // limits are remembered.
        if (nome.size() > 99 || (base + nome).size() > 199 || !lidas.insert(nome).second) continue;
        FILE* imagem = abre_leitura((base + nome).c_str(), como);
        if (!imagem) continue;
        const Fatos fatos = le_fatos(imagem);
        std::fclose(imagem);
        // A size only the header of a refused image claims is not timed: its
        // runs give no time, and its header may claim any size.
        const std::pair<int32_t, int32_t> t{fatos.altura, fatos.largura};
        // The insert comes after the other tests, so a refused image cannot mark its size as seen
        // and hide a later good image of that size.
        if (fatos.lida && t.first > 0 && t.second > 0 && vistos.insert(t).second) tamanhos.push_back(t);
    }
    std::fclose(lista);
    return tamanhos;
}
