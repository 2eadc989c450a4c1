/*
 * Runs one batch's passes: passagem takes images from the Voz until it has no more, has
 * mede_imagem time the programs on each, and appends a line per image in recorded passes. The
 * first recorded pass also sends each measurement through confere_imagem, whose time goes to
 * Ritmo. The spans, the EstadoLote, the Ritmo and the Voz belong to the caller, serve every pass
 * and must outlive the Lote.
 */
#include "bench/runner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "bench/context.h"
#include "bench/crosscheck.h"
#include "bench/progress.h"
#include "bench/provenance.h"
#include "bench/results.h"

std::string Ritmo::resta() const {
    if (total_ <= 0) return "";
    // With 100 s since the start, 20 s of them cross-checks, and 40 of 120 images done, the
    // estimate rests on 80 s for 40 images.
    const double decorrido =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_ - conferencia_).count();
    return tempo_restante(decorrido, feitas_, total_);
}

// caminho_conferencia_ reads the member, as the parameter is already moved from; this needs
// caminho_resultados_ declared before it.
Lote::Lote(std::span<const Programa> programas, std::string base, std::string caminho_resultados, FILE* resultados,
           std::span<int> ordem, std::span<double> tempos, EstadoLote& estado, Ritmo& ritmo, Voz& voz)
    : programas_(programas),
      base_(std::move(base)),
      caminho_resultados_(std::move(caminho_resultados)),
      caminho_conferencia_(caminho_resultados_ + ".check"),
      resultados_(resultados),
      ordem_(ordem),
      tempos_(tempos),
      estado_(estado),
      ritmo_(ritmo),
      voz_(voz) {}

Lote::~Lote() {
    if (conferencia_) std::fclose(conferencia_);
}

// The member is nulled before closing, so the destructor cannot close the stream again. True as
// well when no side file was opened.
bool Lote::fecha_conferencia() {
    FILE* arquivo = std::exchange(conferencia_, nullptr);
    return !arquivo || std::fclose(arquivo) == 0;
}

Lote::Fim Lote::passagem(long gravada) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    Fim fim;
    Imagem imagem;
    for (int posicao = 1; voz_.proxima(imagem); ++posicao) {
        // An image a program changed is not read again: it may be gone.
        const bool mudada = estado_.mudadas.count(imagem.caminho) != 0;
        // A changed image is still measured, with a null file, and keeps its position and its
        // line.
        FILE* arquivo = mudada ? nullptr : voz_.abre(imagem);
        if (!arquivo && !mudada) {
            fim.completa = false;
            break;
        }
        const Medida medida = mede_imagem(arquivo, imagem.caminho, imagem.nome, posicao, programas_, ordem_, tempos_,
                                          estado_, [&](size_t k) { voz_.antes_da_execucao(imagem, posicao, k); });
        // Counted before the warm-up exit below, since a total may include warm-up images.
        ritmo_.imagem_feita();
        fim.imagens = posicao;
        if (gravada == 0) continue;
        const Fatos& fatos = medida.fatos;
        if (!acrescenta_linha(resultados_,
                              linha_resultados(tempos_, fatos.altura, fatos.largura, fatos.objetos, posicao))) {
            voz_.resultados_nao_escritos();
            fim.completa = false;
            break;
        }
        if (gravada == 1) confere_imagem(medida, imagem, posicao);
    }
    // Reached after a break too, so a recorded pass cut short still gets its load record.
    if (gravada > 0) anota_contexto(caminho_resultados_, linha_carga(gravada));
    return fim;
}

void Lote::confere_imagem(const Medida& medida, const Imagem& imagem, int posicao) {
    voz_.antes_da_conferencia(imagem, posicao);
    const auto antes = std::chrono::steady_clock::now();
    const std::string linha = confere_medida(medida, programas_, base_, imagem.nome, posicao, estado_);
    ritmo_.conferido(std::chrono::steady_clock::now() - antes);
    // Opened at the first cross-check; after a failed open the next image tries again, if the Voz
    // lets the batch go on.
    if (!conferencia_) {
        conferencia_ = abre_acrescimo(caminho_conferencia_.c_str());
        if (!conferencia_) {
            voz_.conferencia_nao_escrita(caminho_conferencia_ + ": " + std::strerror(errno));
            return;
        }
        buffer_para_linhas(conferencia_);
    }
    if (!acrescenta_linha(conferencia_, linha)) voz_.conferencia_nao_escrita(caminho_conferencia_ + ": cannot write");
}

void anota_inicio(const std::string& caminho_resultados, std::span<const Programa> programas, const std::string& base,
                  const std::string& caminho_lista) {
    anota_contexto(caminho_resultados,
                   linhas_inicio_lote() +
                       linhas_de_proveniencia(programas, tamanhos_da_lista(base, caminho_lista), threads_numero()));
}
