/*
 * Writes the rows and heading of a results file and reads the heading back. A row is built whole
 * in memory by linha_resultados, then acrescenta_linha flushes it or tries to take back what got
 * out. cabecalho_programas and programas_do_arquivo must keep the same prefix.
 */
#include "bench/results.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "bench/files.h"

namespace {

constexpr size_t kBuffer = 1 << 16;

}  // namespace

std::string linha_resultados(std::span<const double> tempos, int32_t altura, int32_t largura, int32_t objetos,
                             int posicao) {
    std::string linha;
    char campo[512];  // a "%.6lf" double has at most 317 characters
    for (const double tempo : tempos) {
        // Each time brings its own comma: {1.5, 2} with 480, 640, 7, 1 gives
        // "1.500000,2.000000,480,640,7,1".
        std::snprintf(campo, sizeof campo, "%.6lf,", tempo);
        linha += campo;
    }
    std::snprintf(campo, sizeof campo, "%d,%d,%d,%d\n", altura, largura, objetos, posicao);
    return linha + campo;
}

bool acrescenta_linha(FILE* arquivo, std::string_view linha) {
    struct stat antes;
    // The size to return to on failure; bytes still buffered from earlier writes would not be
    // counted in it.
    const bool regular = fstat(fileno(arquivo), &antes) == 0 && S_ISREG(antes.st_mode);
    if (std::fwrite(linha.data(), 1, linha.size(), arquivo) == linha.size() && std::fflush(arquivo) == 0) return true;
    // Drops what is still buffered, or a later flush or fclose would write the rest of the failed
    // row.
    __fpurge(arquivo);
    if (regular && ftruncate(fileno(arquivo), antes.st_size) != 0) {
        // the cut line stays; the caller reports the failure all the same
    }
    return false;
}

// setvbuf must come before any other operation on the stream.
void buffer_para_linhas(FILE* arquivo) { std::setvbuf(arquivo, nullptr, _IOFBF, kBuffer); }

std::string cabecalho_programas(std::span<const std::string> nomes) {
    std::string linha = "# programs: ";
    for (size_t k = 0; k < nomes.size(); ++k) linha += (k ? "," : "") + nomes[k];
    return linha + "\n";
}

std::string programas_do_arquivo(const std::string& caminho, const std::string& padrao) {
    Abertura como;
    FILE* arquivo = abre_leitura(caminho.c_str(), como);
    if (!arquivo) return "";
    // The first line, at most 64 KiB of it.
    std::string linha;
    int ch = EOF;
    while (linha.size() < 65536 && (ch = std::getc(arquivo)) != EOF && ch != '\n') linha += static_cast<char>(ch);
    std::fclose(arquivo);
    // An empty file gives "", but a blank first line gives `padrao`.
    if (linha.empty() && ch == EOF) return "";
    const std::string_view prefixo = "# programs: ";
    return linha.rfind(prefixo, 0) == 0 ? linha.substr(prefixo.size()) : padrao;
}
