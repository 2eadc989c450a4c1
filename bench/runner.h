#pragma once

// The batch runner, one for the menu's options 7 and 8 and the scriptable
// batch: passes over a list's images, each image measured (mede_imagem) and
// its line appended to the results file; in the first recorded pass its
// cross-check too, into the side file RESULTS.check; after each recorded
// pass the load record beside the results. What each batch says when
// something goes wrong, and its status line, plug in through Voz.

#include <chrono>
#include <cstdio>
#include <span>
#include <string>

#include "bench/batch.h"

// An image of the list: its name as listed and BASE_DIR + name.
struct Imagem {
    std::string nome;
    std::string caminho;
};

// How far a batch is, and about how long is left: the images measured so
// far, of how many in all once that is known, and the time they took. The
// cross-check's time is left out of the rate: the first pass alone has it.
class Ritmo {
public:
    void imagem_feita() { ++feitas_; }
    void conferido(std::chrono::steady_clock::duration tempo) { conferencia_ += tempo; }
    void total(double imagens) { total_ = imagens; }
    double feitas() const { return feitas_; }
    // ", about 1m20s left"; "" while the total is not known.
    std::string resta() const;

private:
    std::chrono::steady_clock::time_point inicio_ = std::chrono::steady_clock::now();
    double feitas_ = 0;
    double total_ = 0;
    std::chrono::steady_clock::duration conferencia_{};
};

// What differs between the batches: where the images come from, and what
// is said, and done, when one cannot be read or a file cannot be written.
class Voz {
public:
    virtual ~Voz() = default;
    // The next image of the list; false at its end, or when its name is
    // refused (said by the batch).
    virtual bool proxima(Imagem& imagem) = 0;
    // The image opened for reading; null, said, stops the pass.
    virtual FILE* abre(const Imagem& imagem) = 0;
    // The status line before the timed run of program `k`, and before the
    // cross-check; `posicao` counts from 1.
    virtual void antes_da_execucao(const Imagem& imagem, int posicao, size_t k) = 0;
    virtual void antes_da_conferencia(const Imagem& imagem, int posicao) = 0;
    // The results line could not be written: said, and the pass stops.
    virtual void resultados_nao_escritos() = 0;
    // The side file could not be opened or written ("PATH: reason"): the
    // batch says it, and goes on or ends.
    virtual void conferencia_nao_escrita(const std::string& motivo) = 0;
};

// Passes of one batch over one list into one results file.
class Lote {
public:
    Lote(std::span<const Programa> programas, std::string base, std::string caminho_resultados, FILE* resultados,
         std::span<int> ordem, std::span<double> tempos, EstadoLote& estado, Ritmo& ritmo, Voz& voz);
    ~Lote();
    Lote(const Lote&) = delete;
    Lote& operator=(const Lote&) = delete;

    // The images the last pass worked through, and whether it reached the
    // end of the list.
    struct Fim {
        bool completa = true;
        int imagens = 0;
    };
    // One pass over the list; `gravada` (from 1) counts the recorded passes,
    // 0 for a warm-up pass, of which nothing is kept: no results line, no
    // cross-check, no load record. The shuffles are seeded anew.
    Fim passagem(long gravada);

    // Closes the side file; false when what it held could not be written.
    bool fecha_conferencia();

private:
    // The image's cross-check, its line appended to the side file.
    void confere_imagem(const Medida& medida, const Imagem& imagem, int posicao);

    std::span<const Programa> programas_;
    std::string base_, caminho_resultados_, caminho_conferencia_;
    FILE* resultados_;
    FILE* conferencia_ = nullptr;
    std::span<int> ordem_;
    std::span<double> tempos_;
    EstadoLote& estado_;
    Ritmo& ritmo_;
    Voz& voz_;
};

// The record of a batch's start beside its results: where and how it runs,
// and the floor of the list's image sizes, timed before its first run.
void anota_inicio(const std::string& caminho_resultados, std::span<const Programa> programas, const std::string& base,
                  const std::string& caminho_lista);
