#pragma once

// The results file: one line per image, the programs' times in column order
// and the image's facts, only ever appended, whole lines only.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

// "%.6lf," for each time, then "%d,%d,%d,%d\n" with the height, width, count
// of 1s and position.
std::string linha_resultados(std::span<const double> tempos, int32_t altura, int32_t largura, int32_t objetos,
                             int posicao);

// Appends `linha` to `arquivo` and pushes it out. A line that does not go out
// whole is taken back, with what stdio still holds of it, so that a regular
// file keeps whole lines only. False when the line could not be written.
// The stream's buffer must be larger than any line, so that a line reaches
// the file in one write (see buffer_para_linhas).
bool acrescenta_linha(FILE* arquivo, std::string_view linha);

// Gives `arquivo` a buffer large enough for any results line.
void buffer_para_linhas(FILE* arquivo);

// The first line of a results file for a program set other than the table's.
std::string cabecalho_programas(std::span<const std::string> nomes);

// The program set a results file at `caminho` holds times of: the names on
// its "# programs: " first line, or `padrao` (the table's names, comma
// separated) for a file without one. Empty for a file that is missing,
// empty or no regular file, which any set may start.
std::string programas_do_arquivo(const std::string& caminho, const std::string& padrao);
