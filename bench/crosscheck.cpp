#include "bench/crosscheck.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "bench/files.h"
#include "bench/cleanup.h"
#include "bench/progress.h"
#include "common/csv.h"
#include "common/text.h"
#include "image/image.h"

namespace {

// Numbers in a label image text, read through a buffer of its own: label
// images run to hundreds of megabytes, and each is read once or twice.
class Numeros {
public:
    // A program may leave a FIFO or a device at its output name: opened
    // without blocking, and refused unread when it is no regular file.
    explicit Numeros(const char* caminho) : arquivo_(abre_leitura(caminho, como_)), bloco_(kBloco) {}
    ~Numeros() {
        if (arquivo_) std::fclose(arquivo_);
    }
    Numeros(const Numeros&) = delete;
    Numeros& operator=(const Numeros&) = delete;

    bool aberto() const { return arquivo_ != nullptr; }
    bool nao_regular() const { return como_ == Abertura::NaoRegular; }

    // The magic word of the first line, followed by white space.
    bool magica(const char* esperada) {
        for (const char* c = esperada; *c; ++c)
            if (proximo_byte() != *c) return false;
        return espaco(olha());
    }

    // The next decimal integer, with an optional minus sign; false at the end
    // of the file or on anything else (a number past int64 included).
    bool proximo(int64_t& valor) {
        pula_espacos();
        int ch = olha();
        const bool negativo = ch == '-';
        if (negativo) {
            ++pos_;
            ch = olha();
        }
        if (ch < '0' || ch > '9') return false;
        int64_t lido = 0;
        for (; ch >= '0' && ch <= '9'; ch = olha()) {
            if (lido > (INT64_MAX - 9) / 10) return false;
            lido = lido * 10 + (ch - '0');
            ++pos_;
        }
        valor = negativo ? -lido : lido;
        return true;
    }

    // Nothing but white space is left.
    bool no_fim() {
        pula_espacos();
        return olha() == EOF;
    }

private:
    static constexpr size_t kBloco = size_t{1} << 20;

    static bool espaco(int ch) { return ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r'; }

    // The byte at the read position, without taking it; EOF at the end.
    int olha() {
        if (pos_ == fim_) {
            fim_ = arquivo_ ? std::fread(bloco_.data(), 1, bloco_.size(), arquivo_) : 0;
            pos_ = 0;
            if (fim_ == 0) return EOF;
        }
        return static_cast<unsigned char>(bloco_[pos_]);
    }

    int proximo_byte() {
        const int ch = olha();
        if (ch != EOF) ++pos_;
        return ch;
    }

    void pula_espacos() {
        while (espaco(olha())) ++pos_;
    }

    Abertura como_ = Abertura::NaoAbre;
    FILE* arquivo_;
    std::vector<char> bloco_;
    size_t pos_ = 0, fim_ = 0;
};

Rotulos recusa(std::string motivo) {
    Rotulos rotulos;
    rotulos.motivo = std::move(motivo);
    return rotulos;
}

// Reads the header; on success `numeros` stands at the first label.
Rotulos le_cabecalho(Numeros& numeros, int32_t largura, int32_t altura) {
    if (numeros.nao_regular()) return recusa("not a regular file at the label image's name");
    if (!numeros.aberto()) return recusa("no label image written");
    if (!numeros.magica("P2")) return recusa("not a label image (no P2 first)");
    int64_t w = 0, h = 0, n = 0;
    if (!numeros.proximo(w) || !numeros.proximo(h) || !numeros.proximo(n))
        return recusa("not a label image (no size and count)");
    if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX || w * h > INT32_MAX)
        return recusa("size " + std::to_string(w) + "x" + std::to_string(h) + " out of range");
    if ((largura != 0 || altura != 0) && (w != largura || h != altura))
        return recusa("size " + std::to_string(w) + "x" + std::to_string(h) + ", the image is " +
                      std::to_string(largura) + "x" + std::to_string(altura));
    if (n < 0) return recusa("a negative component count");
    Rotulos rotulos;
    rotulos.ok = true;
    rotulos.largura = static_cast<int32_t>(w);
    rotulos.altura = static_cast<int32_t>(h);
    rotulos.componentes = n;
    return rotulos;
}

std::string onde(int64_t pixel, int32_t largura) {
    return "row " + std::to_string(pixel / largura) + ", column " + std::to_string(pixel % largura);
}

// The rows and columns along the border that the reader clears in every image.
constexpr int64_t kMoldura = 2;

// A label on background: a labeller from outside that labels the border is
// told the rule.
std::string fundo_rotulado(int64_t rotulo, int64_t pixel, int32_t largura, int32_t altura) {
    const int64_t linha = pixel / largura, coluna = pixel % largura;
    std::string motivo = "label " + std::to_string(rotulo) + " on background at " + onde(pixel, largura);
    if (linha < kMoldura || coluna < kMoldura || linha >= altura - kMoldura || coluna >= largura - kMoldura)
        motivo += ", inside the two-pixel frame along the border, which is background by contract";
    return motivo;
}

// The label at pixel `pixel`, checked to lie in 0..pixels; false with the
// reason in `rotulos` otherwise.
bool le_rotulo(Numeros& numeros, Rotulos& rotulos, int64_t pixel, int64_t pixels, int64_t& rotulo) {
    if (!numeros.proximo(rotulo)) {
        rotulos =
            recusa("label data ends after " + std::to_string(pixel) + " of " + std::to_string(pixels) + " pixels");
        return false;
    }
    if (rotulo < 0 || rotulo > pixels) {
        rotulos = recusa("label " + std::to_string(rotulo) + " at " + onde(pixel, rotulos.largura) + " out of range");
        return false;
    }
    return true;
}

// Matches label a of one file with label b of the other, both ways; false
// when either is already matched otherwise. 0 is background in both.
bool casa(std::vector<int32_t>& mapa, int64_t a, int64_t b) {
    const size_t i = static_cast<size_t>(a);
    if (i >= mapa.size()) mapa.resize(std::max(i + 1, mapa.size() * 2), -1);
    if (mapa[i] < 0) mapa[i] = static_cast<int32_t>(b);
    return mapa[i] == b;
}

}  // namespace

Rotulos le_rotulos(const char* caminho, int32_t largura, int32_t altura) {
    Numeros numeros(caminho);
    Rotulos rotulos = le_cabecalho(numeros, largura, altura);
    if (!rotulos.ok) return rotulos;
    const int64_t pixels = int64_t{rotulos.largura} * rotulos.altura;
    for (int64_t pixel = 0; pixel < pixels; ++pixel) {
        int64_t rotulo = 0;
        if (!le_rotulo(numeros, rotulos, pixel, pixels, rotulo)) return rotulos;
    }
    if (!numeros.no_fim()) return recusa("more than " + std::to_string(pixels) + " labels");
    return rotulos;
}

Rotulos le_rotulos(const char* caminho, const Frente& frente) {
    Numeros numeros(caminho);
    Rotulos rotulos = le_cabecalho(numeros, frente.largura, frente.altura);
    if (!rotulos.ok) return rotulos;
    const int64_t n = rotulos.componentes;
    // No more components than foreground pixels, so the labels in use fit
    // in memory whatever count the file claims.
    if (n > frente.primeiro_plano)
        return recusa(std::to_string(n) + " components claimed, more than the image's " +
                      std::to_string(frente.primeiro_plano) + " foreground pixels");
    std::vector<bool> usado(static_cast<size_t>(n) + 1, false);
    int64_t usados = 0;
    const int64_t pixels = int64_t{rotulos.largura} * rotulos.altura;
    for (int64_t pixel = 0; pixel < pixels; ++pixel) {
        int64_t rotulo = 0;
        if (!le_rotulo(numeros, rotulos, pixel, pixels, rotulo)) return rotulos;
        const bool frente_aqui = frente.pixels[static_cast<size_t>(pixel)];
        if (!frente_aqui && rotulo != 0) return recusa(fundo_rotulado(rotulo, pixel, rotulos.largura, rotulos.altura));
        if (frente_aqui && rotulo == 0) return recusa("label 0 on foreground at " + onde(pixel, rotulos.largura));
        if (rotulo > n)
            return recusa("label " + std::to_string(rotulo) + " at " + onde(pixel, rotulos.largura) +
                          " is above its count of " + std::to_string(n) + " components");
        if (frente_aqui && !usado[static_cast<size_t>(rotulo)]) {
            usado[static_cast<size_t>(rotulo)] = true;
            ++usados;
        }
    }
    if (!numeros.no_fim()) return recusa("more than " + std::to_string(pixels) + " labels");
    if (usados != n)
        return recusa(std::to_string(n) + " components claimed, " + std::to_string(usados) + " labels in use");
    return rotulos;
}

Comparacao compara_rotulos(const char* referencia, const Rotulos& ref, const char* outro) {
    Comparacao comparacao;
    Numeros a(referencia), b(outro);
    comparacao.outro = le_cabecalho(b, ref.largura, ref.altura);
    if (!comparacao.outro.ok) return comparacao;
    if (!a.aberto() || !le_cabecalho(a, ref.largura, ref.altura).ok) {
        comparacao.outro = recusa("the reference label image is gone");
        return comparacao;
    }
    // Labels run up to the pixel count; the maps grow with the labels met.
    std::vector<int32_t> de_a, de_b;
    const int64_t pixels = int64_t{ref.largura} * ref.altura;
    Rotulos lido_a = ref;
    for (int64_t pixel = 0; pixel < pixels; ++pixel) {
        int64_t ra = 0, rb = 0;
        if (!le_rotulo(a, lido_a, pixel, pixels, ra)) {
            comparacao.outro = recusa("the reference label image changed");
            return comparacao;
        }
        if (!le_rotulo(b, comparacao.outro, pixel, pixels, rb)) return comparacao;
        if (comparacao.primeiro_pixel < 0 && ((ra == 0) != (rb == 0) || !casa(de_a, ra, rb) || !casa(de_b, rb, ra)))
            comparacao.primeiro_pixel = pixel;
    }
    if (!b.no_fim()) {
        comparacao.outro = recusa("more than " + std::to_string(pixels) + " labels");
        return comparacao;
    }
    comparacao.particao_igual = comparacao.primeiro_pixel < 0;
    return comparacao;
}

// ---- Running the programs once more and telling their label images apart.

namespace {

// What the cross-check learnt of one program.
struct Parecer {
    bool deu_rotulos = false;  // a run that counted, and a label image right for the input on its own
    int64_t componentes = 0;
    size_t classe = 0;  // its group of programs that split the foreground alike
    std::string aviso;  // what is said of it on standard error
};

// Programs whose label images split the foreground alike: the first one's
// file stands for all.
struct Classe {
    std::vector<size_t> membros;
    std::string caminho;
    Rotulos rotulos;
    std::vector<int64_t> parte_de;  // by earlier group: the first pixel where the partitions part
};

// What the cross-check's runs gave on one image.
struct Classificacao {
    std::vector<Parecer> pareceres;  // by program index
    std::vector<Classe> classes;
    bool algum_falhou = false;        // some program gave no usable label image
    const Programa* mudou = nullptr;  // the program that changed the input, when one did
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
    struct sigaction ignora {
    }, antes{};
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

// The group among `classes` whose label images split the foreground as the
// one at `caminho` does, or classes.size() for a new group; `parte_de` gets,
// by group passed, the first pixel where the partitions part. A file that
// turns out unreadable on comparison leaves its reason in `lidos`.
size_t classe_de(const std::vector<Classe>& classes, const std::string& caminho, Rotulos& lidos,
                 std::vector<int64_t>& parte_de) {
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
    return classe;
}

// Every program once more, in table order, each writing its label image
// into `pasta`; each label image read, checked against the input and put
// in the group of those that split the foreground alike. A run of
// `depois` that says false ends it with `mudou` set.
Classificacao classifica(std::span<const Programa> programas, const std::string& base, const std::string& nome,
                         const Fatos& fatos, const Frente& frente, const PastaPrivada& pasta,
                         const std::vector<bool>& ja_avisados, bool calado, const std::function<bool(size_t)>& depois) {
    Classificacao feita;
    feita.pareceres.resize(programas.size());
    std::vector<Classe>& classes = feita.classes;
    for (size_t k = 0; k < programas.size(); ++k) {
        const bool quieto = calado || ja_avisados[k];
        Parecer& parecer = feita.pareceres[k];
        const std::string saida = pasta.arquivo(std::to_string(k) + ".pgm");
        const std::string caminho = base + saida;
        const Execucao execucao = roda(programas[k], nome, saida, pixels_de(fatos), quieto);
        if (depois && !depois(k)) {
            feita.mudou = &programas[k];
            return feita;
        }
        // A run that does not count proves nothing of its label image.
        Rotulos lidos;
        if (execucao.ok) lidos = le_rotulos(caminho.c_str(), frente);
        // A label image that reads right but not on comparison blames no
        // folder: it was written whole.
        if (!execucao.ok || !lidos.ok) feita.algum_falhou = true;
        std::vector<int64_t> parte_de;
        const size_t classe = execucao.ok && lidos.ok ? classe_de(classes, caminho, lidos, parte_de) : 0;
        if (!execucao.ok || !lidos.ok) {
            if (!quieto)
                parecer.aviso = execucao.ok ? shown(nome) + ": " + programas[k].nome +
                                                  " gave no usable label image: " + lidos.motivo
                                            : programas[k].nome + ": " + shown(nome) + ": " + execucao.motivo;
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
    return feita;
}

// A program that could not write its label image may have met a folder
// that takes none: every label image of the input holds at least a digit
// and a separator per pixel. Then no program is to blame, and the image is
// not cross-checked (said once).
bool pasta_tem_lugar(const std::string& base, const PastaPrivada& pasta, const Frente& frente,
                     const std::string& nome) {
    const uint64_t menor = 2 * static_cast<uint64_t>(frente.largura) * static_cast<uint64_t>(frente.altura);
    std::string porque;
    if (cabe_na_pasta(base + pasta.arquivo("room"), menor, porque)) return true;
    avisa_conferencia_impossivel(pasta.caminho(), nome,
                                 "cannot take a label image of " + std::to_string(menor) + " bytes (" + porque + ")");
    return false;
}

}  // namespace

// ---- Saying and writing the verdict.

namespace {

// The largest group of programs alike, when one is larger than every other.
struct Maioria {
    size_t classe = 0;
    bool ha = false;
};

Maioria maioria_de(const std::vector<Classe>& classes) {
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
    return {maioria, empatadas == 1};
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

// The odd ones out are those outside the largest group; with no single
// largest group, every program is named, each side of the tie. Those apart
// are compared with the first program of the largest group, or on a tie
// with the first program that gave a label image.
void explica_diferencas(Classificacao& feita, const Maioria& maioria, std::span<const Programa> programas,
                        const std::string& nome, int32_t largura) {
    const std::vector<Classe>& classes = feita.classes;
    std::vector<Parecer>& pareceres = feita.pareceres;
    const size_t referencia = maioria.ha ? maioria.classe : 0;
    const size_t r = classes[referencia].membros.front();
    for (size_t k = 0; k < programas.size(); ++k) {
        if (!pareceres[k].deu_rotulos || pareceres[k].classe == referencia) continue;
        pareceres[k].aviso = shown(nome) + ": " +
                             porque_diferem(classes[pareceres[k].classe], classes[referencia], pareceres[k],
                                            pareceres[r], programas[k].nome, programas[r].nome, largura);
    }
    if (maioria.ha) return;
    std::string grupos;
    for (const Classe& classe : classes) {
        grupos += grupos.empty() ? "" : " | ";
        for (size_t m = 0; m < classe.membros.size(); ++m) grupos += (m ? "," : "") + programas[classe.membros[m]].nome;
    }
    avisa(nome, "no majority among the label images: " + grupos);
}

// What was learnt of each program, said on standard error in table order.
void diz_pareceres(Classificacao& feita, const Maioria& maioria, std::span<const Programa> programas,
                   const std::string& nome, int32_t largura, bool calado) {
    if (!feita.classes.empty() && !calado) explica_diferencas(feita, maioria, programas, nome, largura);
    for (const Parecer& parecer : feita.pareceres) {
        if (parecer.aviso.empty()) continue;
        progresso_limpa();
        std::fprintf(stderr, "labelbench: %s\n", parecer.aviso.c_str());
    }
}

// "position,foreground,components,verdict,image\n": the verdict names each
// program that failed or stands apart from the largest group.
std::string linha_do_veredito(const Classificacao& feita, const Maioria& maioria, std::span<const Programa> programas,
                              const Fatos& fatos, int posicao, const std::string& nome) {
    std::string veredito;
    for (size_t k = 0; k < programas.size(); ++k) {
        const Parecer& parecer = feita.pareceres[k];
        if (!parecer.deu_rotulos) {
            veredito += " " + programas[k].nome + "=failed";
        } else if (!maioria.ha || parecer.classe != maioria.classe) {
            veredito += " " + programas[k].nome + "=" + std::to_string(parecer.componentes);
        }
    }
    const std::string componentes = !feita.classes.empty() && maioria.ha
                                        ? std::to_string(feita.classes[maioria.classe].rotulos.componentes)
                                        : std::string();
    return std::to_string(posicao) + "," + std::to_string(fatos.objetos) + "," + componentes + "," +
           (veredito.empty() ? "agree" : "disagree" + veredito) + "," + csv_field(nome) + "\n";
}

}  // namespace

// The cross-check's line of an image a program changed: nothing about it
// is shown right.
std::string linha_mudada(int posicao, const Fatos& fatos, const std::string& programa, const std::string& nome) {
    return std::to_string(posicao) + "," + std::to_string(fatos.objetos) + ",,disagree " +
           (programa.empty() ? std::string("changed") : programa + "=changed") + "," + csv_field(nome) + "\n";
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
    Classificacao feita;
    feita.pareceres.resize(programas.size());
    // Removed, with the label images, once the verdict is said.
    std::optional<PastaPrivada> pasta;
    if (tem_frente) {
        pasta.emplace(base);
        if (!pasta->feita()) {
            avisa_conferencia_impossivel(base, nome, "cannot be made (" + pasta->erro() + ")");
            return linha_nao_conferida(posicao, fatos, nome);
        }
        feita = classifica(programas, base, nome, fatos, frente, *pasta, ja_avisados, calado, depois);
        if (feita.mudou) return linha_mudada(posicao, fatos, feita.mudou->nome, nome);
        if (feita.algum_falhou && !pasta_tem_lugar(base, *pasta, frente, nome))
            return linha_nao_conferida(posicao, fatos, nome);
    }
    const Maioria maioria = maioria_de(feita.classes);
    diz_pareceres(feita, maioria, programas, nome, frente.largura, calado);
    return linha_do_veredito(feita, maioria, programas, fatos, posicao, nome);
}

bool conferencia_falhou() { return conferencia_impossivel; }
