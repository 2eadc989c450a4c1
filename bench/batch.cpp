#include "bench/batch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "bench/context.h"
#include "bench/crosscheck.h"
#include "bench/execute.h"
#include "bench/cleanup.h"
#include "common/csv.h"
#include "common/text.h"
#include "programs/programs.h"
#include "bench/progress.h"
#include "bench/shuffle.h"
#include "image/image.h"

namespace {

// Standard error sent to /dev/null while it lives, the children started
// meanwhile included: what they would say has been said once already.
class ErroCalado {
public:
    explicit ErroCalado(bool calar) {
        if (!calar) return;
        std::fflush(stderr);
        salvo_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        const int nulo = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (salvo_ < 0 || nulo < 0 || dup2(nulo, STDERR_FILENO) < 0) {
            if (salvo_ >= 0) close(salvo_);
            salvo_ = -1;
        }
        if (nulo >= 0) close(nulo);
    }
    ~ErroCalado() {
        if (salvo_ < 0) return;
        std::fflush(stderr);
        dup2(salvo_, STDERR_FILENO);
        close(salvo_);
    }
    ErroCalado(const ErroCalado&) = delete;
    ErroCalado& operator=(const ErroCalado&) = delete;

private:
    int salvo_ = -1;
};

}  // namespace

Execucao roda(const Programa& programa, const std::string& nome, const std::string& saida, uint64_t pixels,
              bool calado) {
    const ErroCalado erro(calado);
    Execucao execucao;
    execucao.tempo = execute(programa.caminho.c_str(), nome.c_str(), saida.c_str(), pixels, &execucao.motivo);
    execucao.ok = !std::isnan(execucao.tempo);
    return execucao;
}

namespace {

void avisa_falha(const Programa& programa, const std::string& nome, const std::string& motivo) {
    progresso_limpa();
    std::fprintf(stderr, "labelbench: %s: %s: %s\n", programa.nome.c_str(), shown(nome).c_str(), motivo.c_str());
}

}  // namespace

void avisa(const std::string& nome, const std::string& texto) {
    progresso_limpa();
    std::fprintf(stderr, "labelbench: %s: %s\n", shown(nome).c_str(), texto.c_str());
}

namespace {

// The same file, unchanged by the look of it: identity, size and times.
bool mesmo_estado(const Impressao& a, const Impressao& b) {
    return a.lida && b.lida && a.dispositivo == b.dispositivo && a.inode == b.inode && a.tamanho == b.tamanho &&
           a.modificada.tv_sec == b.modificada.tv_sec && a.modificada.tv_nsec == b.modificada.tv_nsec &&
           a.mudada.tv_sec == b.mudada.tv_sec && a.mudada.tv_nsec == b.mudada.tv_nsec;
}

// The same bytes, as far as a 64-bit hash tells.
bool mesmo_conteudo(const Impressao& a, const Impressao& b) {
    return a.lida && b.lida && a.resumida && b.resumida && a.tamanho == b.tamanho && a.resumo == b.resumo;
}

// Records that `programa` ("" for none) changed the image `nome` at
// `caminho`: said on standard error, and beside the results.
void marca_mudada(EstadoLote& estado, const std::string& caminho, const std::string& nome,
                  const std::string& programa) {
    estado.mudadas[caminho] = programa;
    progresso_limpa();
    if (programa.empty()) {
        std::fprintf(stderr,
                     "labelbench: %s: changed during the batch while no program ran; no later time of it is taken\n",
                     shown(nome).c_str());
    } else {
        std::fprintf(stderr, "labelbench: %s: %s: changed its input image; no later time of the image is taken\n",
                     programa.c_str(), shown(nome).c_str());
    }
    if (!estado.resultados.empty())
        anota_contexto(estado.resultados, "changed_image." + std::to_string(estado.mudadas.size()) + "=" +
                                              (programa.empty() ? "-" : programa) + " " + nome + "\n");
}

// After a run of `programa`: true while the image is as it was before its
// first run. A file that looks the same is taken as unchanged; one that looks
// otherwise is read through, and its new look kept when its bytes are the same.
bool segue_igual(EstadoLote& estado, const std::string& caminho, const std::string& nome, const std::string& programa) {
    Impressao& antes = estado.impressoes[caminho];
    Impressao agora = impressao_de(caminho, false);
    if (mesmo_estado(antes, agora)) return true;
    agora = impressao_de(caminho, true);
    if (mesmo_conteudo(antes, agora)) {
        antes = agora;
        return true;
    }
    marca_mudada(estado, caminho, nome, programa);
    return false;
}

}  // namespace

std::vector<Programa> programas_da_tabela() {
    std::vector<Programa> programas;
    for (const std::string& nome : program_names()) programas.push_back({nome, "./" + nome});
    return programas;
}

Fatos le_fatos(FILE* imagem) {
    Fatos fatos;
    const ReadResult lido = read_image(imagem);
    if (!lido) {
        // Stored results keep the size the header gave, as before the
        // reader refused such files.
        fatos.motivo = lido.reason;
        fatos.altura = lido.headerHeight;
        fatos.largura = lido.headerWidth;
        return fatos;
    }
    fatos.lida = true;
    fatos.altura = height;
    fatos.largura = width;
    fatos.objetos = numObjects;
    free_image(imgIn);
    imgIn = nullptr;
    return fatos;
}

Impressao impressao_de(const std::string& caminho, bool resumir) {
    Impressao impressao;
    // Never blocks: the program may have left a FIFO at the image's name.
    const int fd = open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return impressao;
    struct stat dados;
    if (fstat(fd, &dados) != 0 || !S_ISREG(dados.st_mode)) {
        close(fd);
        return impressao;
    }
    impressao.dispositivo = dados.st_dev;
    impressao.inode = dados.st_ino;
    impressao.tamanho = dados.st_size;
    impressao.modificada = dados.st_mtim;
    impressao.mudada = dados.st_ctim;
    impressao.lida = true;
    if (resumir) {
        // Eight bytes at a time, each word mixed in by a multiply and a
        // shift; the tail is padded with zeros and the length comes first.
        std::vector<unsigned char> bloco(size_t{1} << 20);
        uint64_t resumo = 0x9e3779b97f4a7c15ULL ^ static_cast<uint64_t>(dados.st_size);
        size_t guardados = 0;
        for (;;) {
            const ssize_t lidos = read(fd, bloco.data() + guardados, bloco.size() - guardados);
            if (lidos < 0 && errno == EINTR) continue;
            if (lidos < 0) {
                impressao.lida = false;
                break;
            }
            const size_t tem = guardados + static_cast<size_t>(lidos);
            const size_t inteiros = lidos == 0 ? (tem + 7) / 8 * 8 : tem / 8 * 8;
            if (lidos == 0)
                std::fill(bloco.begin() + static_cast<std::ptrdiff_t>(tem),
                          bloco.begin() + static_cast<std::ptrdiff_t>(inteiros), 0);
            for (size_t pos = 0; pos < inteiros; pos += 8) {
                uint64_t palavra = 0;
                std::memcpy(&palavra, bloco.data() + pos, 8);
                resumo = (resumo ^ palavra) * 0xff51afd7ed558ccdULL;
                resumo ^= resumo >> 32;
            }
            if (lidos == 0) break;
            guardados = tem - inteiros;
            std::memmove(bloco.data(), bloco.data() + inteiros, guardados);
        }
        impressao.resumo = resumo;
        impressao.resumida = impressao.lida;
    }
    close(fd);
    return impressao;
}

uint64_t pixels_de(const Fatos& fatos) {
    // A refused header's size may claim far more than the file holds.
    if (!fatos.lida) return 0;
    return static_cast<uint64_t>(fatos.altura) * static_cast<uint64_t>(fatos.largura);
}

void mede(std::span<const Programa> programas, std::span<int> ordem, const std::string& nome, uint64_t pixels,
          std::span<double> tempos, std::vector<bool>& falhou, bool calado, const std::function<void(size_t)>& antes,
          const std::function<bool(size_t)>& depois, std::vector<bool>* deu_tempo) {
    if (deu_tempo) deu_tempo->resize(programas.size(), false);
    embaralha(ordem, std::rand);
    falhou.assign(programas.size(), false);
    bool segue = true;
    for (const int indice : ordem) {
        const size_t k = static_cast<size_t>(indice);
        tempos[k] = std::numeric_limits<double>::quiet_NaN();
        if (!segue) {
            falhou[k] = true;
            continue;
        }
        if (antes) antes(k);
        const Execucao execucao = roda(programas[k], nome, "", pixels, calado);
        segue = !depois || depois(k);
        if (execucao.ok && segue) {
            tempos[k] = execucao.tempo;
            if (deu_tempo) deu_tempo->at(k) = true;
            continue;
        }
        falhou[k] = true;
        if (!calado && !execucao.ok) avisa_falha(programas[k], nome, execucao.motivo);
    }
}

bool avisa_sem_tempo(const EstadoLote& estado, std::span<const Programa> programas) {
    bool algum = false;
    for (size_t k = 0; k < programas.size(); ++k) {
        if (k < estado.deu_tempo.size() && estado.deu_tempo[k]) continue;
        // A batch that measured no image ran no program.
        if (estado.deu_tempo.empty()) return false;
        progresso_limpa();
        std::fprintf(stderr, "labelbench: %s: gave no time in the whole batch\n", shown(programas[k].nome).c_str());
        algum = true;
    }
    return algum;
}

Medida mede_imagem(FILE* imagem, const std::string& caminho, const std::string& nome, int posicao,
                   std::span<const Programa> programas, std::span<int> ordem, std::span<double> tempos,
                   EstadoLote& estado, const std::function<void(size_t)>& antes) {
    Medida medida;
    // An image a program changed keeps the facts it had and runs no more:
    // its later times would be of another image. Its shuffle is drawn all the
    // same, so that the images after it keep their orders.
    const auto ja_vista = estado.impressoes.find(caminho);
    if (!estado.mudadas.count(caminho)) {
        const Impressao agora = impressao_de(caminho, true);
        if (ja_vista == estado.impressoes.end()) {
            estado.impressoes[caminho] = agora;
        } else if (mesmo_conteudo(ja_vista->second, agora)) {
            ja_vista->second = agora;
        } else {
            marca_mudada(estado, caminho, nome, "");
        }
    }
    if (estado.mudadas.count(caminho)) {
        if (imagem) std::fclose(imagem);
        medida.fatos = estado.fatos[caminho];
        medida.mudada = medida.avisada = true;
        embaralha(ordem, std::rand);
        std::fill(tempos.begin(), tempos.end(), std::numeric_limits<double>::quiet_NaN());
        medida.sem_tempo.assign(programas.size(), true);
        return medida;
    }
    // A refused image still gets its line: its programs' times show the
    // failure, and 0 stands for facts the reader did not give. Its reason,
    // and its programs' complaints, are shown once per batch.
    medida.fatos = le_fatos(imagem);
    std::fclose(imagem);  // no file of the driver's stays open while the programs run
    estado.fatos.emplace(caminho, medida.fatos);
    if (!medida.fatos.lida) {
        medida.avisada = !estado.recusadas.insert(posicao).second;
        if (!medida.avisada) avisa(caminho, medida.fatos.motivo);
    }
    mede(
        programas, ordem, nome, pixels_de(medida.fatos), tempos, medida.sem_tempo, medida.avisada, antes,
        [&](size_t k) { return segue_igual(estado, caminho, nome, programas[k].nome); }, &estado.deu_tempo);
    if (estado.mudadas.count(caminho)) {
        medida.fatos = estado.fatos[caminho];
        medida.mudada = true;
    }
    return medida;
}

std::string confere_medida(const Medida& medida, std::span<const Programa> programas, const std::string& base,
                           const std::string& nome, int posicao, EstadoLote& estado) {
    const std::string caminho = base + nome;
    if (medida.mudada) {
        const auto mudada = estado.mudadas.find(caminho);
        return linha_mudada(posicao, medida.fatos, mudada == estado.mudadas.end() ? "" : mudada->second, nome);
    }
    // A refused image's programs have said why already.
    const std::vector<bool> avisados = medida.fatos.lida ? medida.sem_tempo : std::vector<bool>(programas.size(), true);
    return confere(programas, base, nome, medida.fatos, posicao, avisados, medida.avisada,
                   [&](size_t k) { return segue_igual(estado, caminho, nome, programas[k].nome); });
}
