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

#include "bench/carga.h"
#include "bench/crosscheck.h"
#include "bench/execute.h"
#include "bench/limpeza.h"
#include "common/csv.h"
#include "common/escape.h"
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
    std::fprintf(stderr, "labelbench: %s: %s: %s\n", programa.nome.c_str(), shown(nome).c_str(), motivo.c_str());
}

void avisa(const std::string& nome, const std::string& texto) {
    progresso_limpa();
    std::fprintf(stderr, "labelbench: %s: %s\n", shown(nome).c_str(), texto.c_str());
}

// What the cross-check learnt of one program.
struct Parecer {
    bool deu_rotulos = false;  // a run that counted, and a label image right for the input on its own
    int64_t componentes = 0;
    size_t classe = 0;         // its group of programs that split the foreground alike
    std::string aviso;         // what is said of it on standard error
};

// Programs whose label images split the foreground alike: the first one's
// file stands for all.
struct Classe {
    std::vector<size_t> membros;
    std::string caminho;
    Rotulos rotulos;
    std::vector<int64_t> parte_de;  // by earlier group: the first pixel where the partitions part
};

// The input's foreground for the cross-check, read anew, as the programs
// read it; refused when it no longer gives the facts the timed runs had.
bool le_frente(const std::string& caminho, const Fatos& fatos, Frente& frente, std::string& motivo) {
    FILE* arquivo = open_image(caminho.c_str(), motivo);
    if (!arquivo) return false;
    const ReadResult lido = read_image(arquivo);
    std::fclose(arquivo);
    if (!lido) {
        motivo = lido.reason;
        return false;
    }
    const bool igual = height == fatos.altura && width == fatos.largura && numObjects == fatos.objetos;
    if (igual) {
        frente.largura = width;
        frente.altura = height;
        frente.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), false);
        size_t pixel = 0;
        for (int32_t linha = 0; linha < height; ++linha)
            for (int32_t coluna = 0; coluna < width; ++coluna, ++pixel)
                if (imgIn[linha][coluna] != 0) {
                    frente.pixels[pixel] = true;
                    ++frente.primeiro_plano;
                }
    }
    free_image(imgIn);
    imgIn = nullptr;
    if (!igual) motivo = "it changed since its facts were read";
    return igual;
}

std::string porque_diferem(const Classe& uma, const Classe& outra, const Parecer& de_uma, const Parecer& de_outra,
                           const std::string& nome_uma, const std::string& nome_outra, int32_t largura) {
    const int64_t pixel = uma.parte_de.size() > de_outra.classe ? uma.parte_de[de_outra.classe]
                                                                 : outra.parte_de[de_uma.classe];
    std::string porque = "they split the foreground differently (first at row " + std::to_string(pixel / largura) +
                         ", column " + std::to_string(pixel % largura) + ")";
    if (de_uma.componentes != de_outra.componentes)
        porque += "; " + nome_uma + " found " + std::to_string(de_uma.componentes) + " components, " + nome_outra +
                  " " + std::to_string(de_outra.componentes);
    return nome_uma + " and " + nome_outra + " disagree: " + porque;
}

// A private folder under `base`, removed with whatever it holds when it
// goes, or when a signal ends the driver meanwhile.
class PastaPrivada {
public:
    explicit PastaPrivada(const std::string& base) : base_(base) {
        // Named and locked as this driver's, so that a later batch can tell
        // it was left by a driver that is gone.
        std::string modelo = base + kPrefixoPasta + std::to_string(getpid()) + "-XXXXXX";
        if (mkdtemp(modelo.data())) {
            caminho_ = modelo;
            registra_pasta(caminho_.c_str());
            trava_ = open(caminho_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (trava_ >= 0) flock(trava_, LOCK_EX | LOCK_NB);
        } else {
            erro_ = std::strerror(errno);
        }
    }
    ~PastaPrivada() {
        if (caminho_.empty()) return;
        // A program killed at its limit may have left its temporary file.
        if (!apaga_pasta(caminho_.c_str())) {
            progresso_limpa();
            std::fprintf(stderr, "labelbench: %s: cannot remove: %s\n", shown(caminho_).c_str(), std::strerror(errno));
        }
        esquece_pasta();
        if (trava_ >= 0) close(trava_);
    }
    PastaPrivada(const PastaPrivada&) = delete;
    PastaPrivada& operator=(const PastaPrivada&) = delete;

    bool feita() const { return !caminho_.empty(); }
    const std::string& caminho() const { return caminho_; }
    const std::string& erro() const { return erro_; }
    // A file name in the folder, relative to the base, removed at the end.
    std::string arquivo(const std::string& nome) const { return caminho_.substr(base_.size()) + "/" + nome; }

private:
    std::string base_, caminho_, erro_;
    int trava_ = -1;  // holds the folder's lock while it lives
};

bool conferencia_impossivel = false;

// Said once per driver run: the cross-check needs the folder for every image.
void avisa_conferencia_impossivel(const std::string& pasta, const std::string& nome, const std::string& porque) {
    if (!conferencia_impossivel) {
        progresso_limpa();
        std::fprintf(stderr,
                     "labelbench: %s: the cross-check's folder %s; %s and any image like it are not cross-checked\n",
                     shown(pasta).c_str(), porque.c_str(), shown(nome).c_str());
    }
    conferencia_impossivel = true;
}

// Whether `arquivo` can take `bytes` bytes, written and removed at once; the
// reason when it cannot. A file size limit fails the write instead of
// ending the driver.
bool cabe_na_pasta(const std::string& arquivo, uint64_t bytes, std::string& porque) {
    struct sigaction ignora {}, antes {};
    ignora.sa_handler = SIG_IGN;
    sigemptyset(&ignora.sa_mask);
    sigaction(SIGXFSZ, &ignora, &antes);
    const int fd = open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool cabe = fd >= 0;
    if (!cabe) porque = std::strerror(errno);
    static const std::vector<char> zeros(size_t{1} << 16, 0);
    for (uint64_t escritos = 0; cabe && escritos < bytes;) {
        const size_t vez = static_cast<size_t>(std::min<uint64_t>(zeros.size(), bytes - escritos));
        const ssize_t feitos = write(fd, zeros.data(), vez);
        if (feitos < 0 && errno == EINTR) continue;
        if (feitos <= 0) {
            porque = feitos < 0 ? std::strerror(errno) : "nothing written";
            cabe = false;
            break;
        }
        escritos += static_cast<uint64_t>(feitos);
    }
    if (cabe && fsync(fd) != 0 && errno != EINVAL) {
        porque = std::strerror(errno);
        cabe = false;
    }
    if (fd >= 0) {
        close(fd);
        unlink(arquivo.c_str());
    }
    sigaction(SIGXFSZ, &antes, nullptr);
    return cabe;
}

// The cross-check's line of an image it could not look at.
std::string linha_nao_conferida(int posicao, const Fatos& fatos, const std::string& nome) {
    return std::to_string(posicao) + "," + std::to_string(fatos.objetos) + ",,unchecked," + csv_field(nome) + "\n";
}

// The cross-check's line of an image a program changed: nothing about it
// is shown right.
std::string linha_mudada(int posicao, const Fatos& fatos, const std::string& programa, const std::string& nome) {
    return std::to_string(posicao) + "," + std::to_string(fatos.objetos) + ",,disagree " +
           (programa.empty() ? std::string("changed") : programa + "=changed") + "," + csv_field(nome) + "\n";
}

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
void marca_mudada(EstadoLote& estado, const std::string& caminho, const std::string& nome, const std::string& programa) {
    estado.mudadas[caminho] = programa;
    progresso_limpa();
    if (programa.empty()) {
        std::fprintf(stderr, "labelbench: %s: changed during the batch while no program ran; no later time of it is taken\n",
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
            if (lidos == 0) std::fill(bloco.begin() + static_cast<std::ptrdiff_t>(tem),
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
          std::span<double> tempos, std::vector<bool>& falhou, bool calado,
          const std::function<void(size_t)>& antes, const std::function<bool(size_t)>& depois,
          std::vector<bool>* deu_tempo) {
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

std::string confere(std::span<const Programa> programas, const std::string& base, const std::string& nome,
                    const Fatos& fatos, int posicao, const std::vector<bool>& ja_avisados, bool calado,
                    const std::function<bool(size_t)>& depois) {
    // A label image is shown right only against the input itself: an image
    // the reader refuses has none that could be.
    Frente frente;
    std::string sem_frente;
    const bool tem_frente = fatos.lida && le_frente(base + nome, fatos, frente, sem_frente);
    if (fatos.lida && !tem_frente && !calado) avisa(base + nome, "not cross-checked: " + sem_frente);
    std::optional<PastaPrivada> pasta;
    if (tem_frente) {
        pasta.emplace(base);
        if (!pasta->feita()) {
            avisa_conferencia_impossivel(base, nome, "cannot be made (" + pasta->erro() + ")");
            return linha_nao_conferida(posicao, fatos, nome);
        }
    }

    std::vector<Parecer> pareceres(programas.size());
    std::vector<Classe> classes;
    bool algum_falhou = false;
    for (size_t k = 0; k < programas.size() && pasta && pasta->feita(); ++k) {
        const bool quieto = calado || ja_avisados[k];
        Parecer& parecer = pareceres[k];
        const std::string saida = pasta->arquivo(std::to_string(k) + ".pgm");
        const std::string caminho = base + saida;
        const Execucao execucao = roda(programas[k], nome, saida, pixels_de(fatos), quieto);
        if (depois && !depois(k)) return linha_mudada(posicao, fatos, programas[k].nome, nome);
        // A run that does not count proves nothing of its label image.
        Rotulos lidos;
        if (execucao.ok) lidos = le_rotulos(caminho.c_str(), frente);
        algum_falhou = algum_falhou || !execucao.ok || !lidos.ok;
        if (!execucao.ok || !lidos.ok) {
            if (!quieto)
                parecer.aviso = execucao.ok ? shown(nome) + ": " + programas[k].nome +
                                                  " gave no usable label image: " + lidos.motivo
                                            : programas[k].nome + ": " + shown(nome) + ": " + execucao.motivo;
            std::remove(caminho.c_str());
            continue;
        }
        std::vector<int64_t> parte_de;
        size_t classe = 0;
        for (; classe < classes.size(); ++classe) {
            const Comparacao comparacao =
                compara_rotulos(classes[classe].caminho.c_str(), classes[classe].rotulos, caminho.c_str());
            if (!comparacao.outro.ok) {
                lidos = comparacao.outro;
                break;
            }
            if (comparacao.particao_igual) break;
            parte_de.push_back(comparacao.primeiro_pixel);
        }
        if (!lidos.ok) {
            if (!quieto) parecer.aviso = shown(nome) + ": " + programas[k].nome + " gave no usable label image: " + lidos.motivo;
            std::remove(caminho.c_str());
            continue;
        }
        parecer.deu_rotulos = true;
        // Right on its own, each label image has as many labels as it
        // claims components: alike partitions claim alike counts.
        parecer.componentes = lidos.componentes;
        parecer.classe = classe;
        if (classe == classes.size()) {
            classes.push_back({{}, caminho, lidos, std::move(parte_de)});
        } else {
            std::remove(caminho.c_str());
        }
        classes[classe].membros.push_back(k);
    }

    // A program that could not write its label image may have met a folder
    // that takes none: every label image of the input holds at least a digit
    // and a separator per pixel. Then no program is to blame.
    if (algum_falhou && pasta && pasta->feita()) {
        const uint64_t menor = 2 * static_cast<uint64_t>(frente.largura) * static_cast<uint64_t>(frente.altura);
        std::string porque;
        if (!cabe_na_pasta(base + pasta->arquivo("room"), menor, porque)) {
            avisa_conferencia_impossivel(pasta->caminho(), nome,
                                         "cannot take a label image of " + std::to_string(menor) + " bytes (" +
                                             porque + ")");
            return linha_nao_conferida(posicao, fatos, nome);
        }
    }

    // The odd ones out are those outside the largest group; with no single
    // largest group, every program is named, each side of the tie.
    size_t maioria = 0;
    size_t empatadas = 0;
    for (size_t c = 0; c < classes.size(); ++c) {
        if (classes[c].membros.size() > classes[maioria].membros.size()) {
            maioria = c;
            empatadas = 1;
        } else if (classes[c].membros.size() == classes[maioria].membros.size()) {
            ++empatadas;
        }
    }
    const bool ha_maioria = empatadas == 1;
    if (!classes.empty() && !calado) {
        // Those apart are compared with the first program of the largest
        // group, or on a tie with the first program that gave a label image.
        const size_t referencia = ha_maioria ? maioria : 0;
        const size_t r = classes[referencia].membros.front();
        for (size_t k = 0; k < programas.size(); ++k) {
            if (!pareceres[k].deu_rotulos || pareceres[k].classe == referencia) continue;
            pareceres[k].aviso = shown(nome) + ": " + porque_diferem(classes[pareceres[k].classe], classes[referencia],
                                                              pareceres[k], pareceres[r], programas[k].nome,
                                                              programas[r].nome, frente.largura);
        }
        if (!ha_maioria) {
            std::string grupos;
            for (const Classe& classe : classes) {
                grupos += grupos.empty() ? "" : " | ";
                for (size_t m = 0; m < classe.membros.size(); ++m)
                    grupos += (m ? "," : "") + programas[classe.membros[m]].nome;
            }
            avisa(nome, "no majority among the label images: " + grupos);
        }
    }
    for (const Parecer& parecer : pareceres) {
        if (parecer.aviso.empty()) continue;
        progresso_limpa();
        std::fprintf(stderr, "labelbench: %s\n", parecer.aviso.c_str());
    }

    std::string veredito;
    for (size_t k = 0; k < programas.size(); ++k) {
        if (!pareceres[k].deu_rotulos) {
            veredito += " " + programas[k].nome + "=failed";
        } else if (!ha_maioria || pareceres[k].classe != maioria) {
            veredito += " " + programas[k].nome + "=" + std::to_string(pareceres[k].componentes);
        }
    }
    const std::string componentes =
        !classes.empty() && ha_maioria ? std::to_string(classes[maioria].rotulos.componentes) : std::string();
    return std::to_string(posicao) + "," + std::to_string(fatos.objetos) + "," + componentes + "," +
           (veredito.empty() ? "agree" : "disagree" + veredito) + "," + csv_field(nome) + "\n";
}

bool avisa_sem_tempo(const EstadoLote& estado, std::span<const Programa> programas) {
    bool algum = false;
    for (size_t k = 0; k < programas.size(); ++k) {
        if (k < estado.deu_tempo.size() && estado.deu_tempo[k]) continue;
        // A batch that measured no image ran no program.
        if (estado.deu_tempo.empty()) return false;
        progresso_limpa();
        std::fprintf(stderr, "labelbench: %s: gave no time in the whole batch\n", programas[k].nome.c_str());
        algum = true;
    }
    return algum;
}

bool conferencia_falhou() { return conferencia_impossivel; }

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
    mede(programas, ordem, nome, pixels_de(medida.fatos), tempos, medida.sem_tempo, medida.avisada, antes,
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
    const std::vector<bool> avisados =
        medida.fatos.lida ? medida.sem_tempo : std::vector<bool>(programas.size(), true);
    return confere(programas, base, nome, medida.fatos, posicao, avisados, medida.avisada,
                   [&](size_t k) { return segue_igual(estado, caminho, nome, programas[k].nome); });
}
