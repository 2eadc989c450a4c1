#pragma once

// The correctness cross-check of a batch: label images that programs wrote
// for one image, compared for the partition of the foreground they make
// (numbering aside) and for the number of components they claim; and the
// runs that write them, the verdict said on standard error and the line of
// the side file.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bench/batch.h"

// A label image file as the writer lays it out: "P2", width and height, the
// number of components, then width x height labels, 0 for background.
struct Rotulos {
    bool ok = false;
    std::string motivo;  // why it is no label image, when !ok
    int32_t largura = 0, altura = 0;
    int64_t componentes = 0;
};

// Reads the whole file and checks it is a label image of the given size
// (any size when both are 0), every label from 0 to width x height.
Rotulos le_rotulos(const char* caminho, int32_t largura, int32_t altura);

// The foreground of the input image as the reader leaves it (its two-pixel
// frame cleared), pixel by pixel in raster order, and its pixel count.
struct Frente {
    std::vector<bool> pixels;
    int32_t largura = 0, altura = 0;
    int64_t primeiro_plano = 0;
};

// le_rotulos, and a label image right for that input on its own: 0 on every
// background pixel, a label from 1 to its count on every foreground pixel,
// and every label of 1 to its count in use.
Rotulos le_rotulos(const char* caminho, const Frente& frente);

struct Comparacao {
    Rotulos outro;  // the second file's reading
    bool particao_igual = false;
    int64_t primeiro_pixel = -1;  // index of the first pixel where the partitions part, when they do
};

// Compares `outro` with `referencia`, a file le_rotulos took as a label image
// of the size of `ref`: same foreground, and each label of one file matching
// exactly one label of the other.
Comparacao compara_rotulos(const char* referencia, const Rotulos& ref, const char* outro);

// The cross-check of one image: every program once more, in table order, each
// writing its label image into a private folder under `base` (removed
// afterwards); then whether they split the foreground alike and claim the
// same number of components. Returns the line of the side file:
// "position,foreground,components,verdict,image\n", with the verdict
// "unchecked" when the driver could not make its folder or the folder
// cannot take a label image of the input's size. A disagreement is named
// on standard error at once, as is a program that gave no label image,
// unless `ja_avisados` (by index) says its failure on this image was shown.
// With `calado` nothing is said. `depois`, when given, is called with each
// index after its run: false (the program changed its input) ends the
// cross-check with the verdict "disagree Program=changed".
std::string confere(std::span<const Programa> programas, const std::string& base, const std::string& nome,
                    const Fatos& fatos, int posicao, const std::vector<bool>& ja_avisados, bool calado,
                    const std::function<bool(size_t)>& depois = {});

// The cross-check of some image could not be done for want of room in the
// driver's own folder (a full disk, a file size limit): said once on
// standard error, and the driver's run then ends with a non-zero status.
bool conferencia_falhou();

// The side file's line of an image that `programa` changed ("" when it
// changed while no program ran): "disagree Program=changed".
std::string linha_mudada(int posicao, const Fatos& fatos, const std::string& programa, const std::string& nome);
