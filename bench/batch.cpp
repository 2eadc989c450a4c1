#include "bench/batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "bench/crosscheck.h"
#include "bench/execute.h"
#include "programs/programs.h"
#include "bench/progress.h"
#include "bench/shuffle.h"
#include "image/image.h"

namespace {

// The rows and columns along the border that every image has cleared.
constexpr int64_t kMoldura = 2;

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

Execucao roda(const Programa& programa, const std::string& nome, const std::string& saida, uint64_t pixels,
              bool calado) {
    const ErroCalado erro(calado);
    Execucao execucao;
    execucao.tempo = execute(programa.caminho.c_str(), nome.c_str(), saida.c_str(), pixels, &execucao.motivo);
    execucao.ok = !std::isnan(execucao.tempo);
    return execucao;
}

void avisa_falha(const Programa& programa, const std::string& nome, const std::string& motivo) {
    progresso_limpa();
    std::fprintf(stderr, "labelbench: %s: %s: %s\n", programa.nome.c_str(), nome.c_str(), motivo.c_str());
}

void avisa(const std::string& nome, const std::string& texto) {
    progresso_limpa();
    std::fprintf(stderr, "labelbench: %s: %s\n", nome.c_str(), texto.c_str());
}

// What the cross-check learnt of one program.
struct Parecer {
    bool deu_rotulos = false;
    int64_t componentes = 0;
    bool difere = false;  // splits the foreground otherwise, or claims another count
};

// A private folder under `base`, removed with its files when it goes.
class PastaPrivada {
public:
    explicit PastaPrivada(const std::string& base) : base_(base) {
        std::string modelo = base + ".labelbench-check-XXXXXX";
        if (mkdtemp(modelo.data())) {
            caminho_ = modelo;
        } else {
            erro_ = std::strerror(errno);
        }
    }
    ~PastaPrivada() {
        if (caminho_.empty()) return;
        for (const std::string& arquivo : arquivos_) std::remove(arquivo.c_str());
        rmdir(caminho_.c_str());
    }
    PastaPrivada(const PastaPrivada&) = delete;
    PastaPrivada& operator=(const PastaPrivada&) = delete;

    bool feita() const { return !caminho_.empty(); }
    const std::string& erro() const { return erro_; }
    // A file name in the folder, relative to the base, removed at the end.
    std::string arquivo(const std::string& nome) {
        const std::string relativo = caminho_.substr(base_.size()) + "/" + nome;
        arquivos_.push_back(base_ + relativo);
        return relativo;
    }

private:
    std::string base_, caminho_, erro_;
    std::vector<std::string> arquivos_;
};

}  // namespace

std::vector<Programa> programas_da_tabela() {
    std::vector<Programa> programas;
    for (const ProgramEntry& entrada : kProgramTable)
        programas.push_back({std::string(entrada.name), "./" + std::string(entrada.name)});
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

uint64_t pixels_de(const Fatos& fatos) {
    // A refused header's size may claim far more than the file holds.
    if (!fatos.lida) return 0;
    return static_cast<uint64_t>(fatos.altura) * static_cast<uint64_t>(fatos.largura);
}

void mede(std::span<const Programa> programas, std::span<int> ordem, const std::string& nome, uint64_t pixels,
          std::span<double> tempos, std::vector<bool>& falhou, bool calado,
          const std::function<void(size_t)>& antes) {
    embaralha(ordem, std::rand);
    falhou.assign(programas.size(), false);
    for (const int indice : ordem) {
        const size_t k = static_cast<size_t>(indice);
        if (antes) antes(k);
        const Execucao execucao = roda(programas[k], nome, "", pixels, calado);
        if (execucao.ok) {
            tempos[k] = execucao.tempo;
            continue;
        }
        tempos[k] = std::numeric_limits<double>::quiet_NaN();
        falhou[k] = true;
        if (!calado) avisa_falha(programas[k], nome, execucao.motivo);
    }
}

std::string confere(std::span<const Programa> programas, const std::string& base, const std::string& nome,
                    const Fatos& fatos, int posicao, const std::vector<bool>& ja_avisados, bool calado) {
    PastaPrivada pasta(base);
    if (!pasta.feita() && !calado) avisa(base, "cannot make a folder for the label images: " + pasta.erro());

    std::vector<Parecer> pareceres(programas.size());
    size_t ref = programas.size();  // the first program that gave a label image
    Rotulos rotulos_ref;
    std::string caminho_ref;
    for (size_t k = 0; k < programas.size() && pasta.feita(); ++k) {
        const bool quieto = calado || ja_avisados[k];
        const std::string saida = pasta.arquivo(std::to_string(k) + ".pgm");
        const std::string caminho = base + saida;
        const Execucao execucao = roda(programas[k], nome, saida, pixels_de(fatos), quieto);
        if (!execucao.ok && !quieto) avisa_falha(programas[k], nome, execucao.motivo);

        Rotulos lidos;
        Comparacao comparacao;
        if (ref == programas.size()) {
            lidos = le_rotulos(caminho.c_str(), fatos.largura, fatos.altura);
        } else {
            comparacao = compara_rotulos(caminho_ref.c_str(), rotulos_ref, caminho.c_str());
            lidos = comparacao.outro;
        }
        if (!lidos.ok) {
            // A run that failed has said why already.
            if (execucao.ok && !quieto)
                avisa(nome, programas[k].nome + " gave no usable label image: " + lidos.motivo);
            std::remove(caminho.c_str());
            continue;
        }
        pareceres[k].deu_rotulos = true;
        pareceres[k].componentes = lidos.componentes;
        if (ref == programas.size()) {
            ref = k;
            rotulos_ref = lidos;
            caminho_ref = caminho;
            continue;
        }
        std::remove(caminho.c_str());
        const bool particao = comparacao.particao_igual;
        const bool contagem = lidos.componentes == rotulos_ref.componentes;
        pareceres[k].difere = !particao || !contagem;
        if (!pareceres[k].difere || calado) continue;
        std::string porque;
        if (!particao) {
            const int64_t pixel = comparacao.primeiro_pixel;
            const int64_t linha = pixel / lidos.largura, coluna = pixel % lidos.largura;
            porque = "they split the foreground differently (first at row " + std::to_string(linha) + ", column " +
                     std::to_string(coluna) + ")";
            // A labeller from outside that labels the border: say what the rule is.
            if (linha < kMoldura || coluna < kMoldura || linha >= lidos.altura - kMoldura ||
                coluna >= lidos.largura - kMoldura)
                porque += ", inside the two-pixel frame along the border, which is background by contract";
        }
        if (!contagem) {
            porque += (porque.empty() ? "" : "; ") + programas[k].nome + " found " +
                      std::to_string(lidos.componentes) + " components, " + programas[ref].nome + " " +
                      std::to_string(rotulos_ref.componentes);
        }
        avisa(nome, programas[k].nome + " and " + programas[ref].nome + " disagree: " + porque);
    }

    std::string veredito;
    for (size_t k = 0; k < programas.size(); ++k) {
        if (!pareceres[k].deu_rotulos) {
            veredito += " " + programas[k].nome + "=failed";
        } else if (pareceres[k].difere) {
            veredito += " " + programas[k].nome + "=" + std::to_string(pareceres[k].componentes);
        }
    }
    const std::string componentes =
        ref < programas.size() ? std::to_string(pareceres[ref].componentes) : std::string();
    return std::to_string(posicao) + "," + std::to_string(fatos.objetos) + "," + componentes + "," +
           (veredito.empty() ? "agree" : "disagree" + veredito) + "," + nome + "\n";
}

Medida mede_imagem(FILE* imagem, const std::string& caminho, const std::string& nome, int posicao,
                   std::span<const Programa> programas, std::span<int> ordem, std::span<double> tempos,
                   EstadoLote& estado, const std::function<void(size_t)>& antes) {
    Medida medida;
    // A refused image still gets its line: its programs' times show the
    // failure, and 0 stands for facts the reader did not give. Its reason,
    // and its programs' complaints, are shown once per batch.
    medida.fatos = le_fatos(imagem);
    std::fclose(imagem);  // no file of the driver's stays open while the programs run
    if (!medida.fatos.lida) {
        medida.avisada = !estado.recusadas.insert(posicao).second;
        if (!medida.avisada) avisa(caminho, medida.fatos.motivo);
    }
    mede(programas, ordem, nome, pixels_de(medida.fatos), tempos, medida.sem_tempo, medida.avisada, antes);
    return medida;
}

std::string confere_medida(const Medida& medida, std::span<const Programa> programas, const std::string& base,
                           const std::string& nome, int posicao) {
    // A refused image's programs have said why already.
    const std::vector<bool> avisados =
        medida.fatos.lida ? medida.sem_tempo : std::vector<bool>(programas.size(), true);
    return confere(programas, base, nome, medida.fatos, posicao, avisados, medida.avisada);
}
