#include "bench/crosscheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/files.h"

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
        rotulos = recusa("label data ends after " + std::to_string(pixel) + " of " + std::to_string(pixels) +
                         " pixels");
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
        if (!frente_aqui && rotulo != 0)
            return recusa(fundo_rotulado(rotulo, pixel, rotulos.largura, rotulos.altura));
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
