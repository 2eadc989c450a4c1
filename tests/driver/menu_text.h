#pragma once

// The driver's fixed texts as the tests expect them, written out here as the
// oracle rather than taken from the driver's own tables.

#include <string>

inline const char* const kPrograms[] = {"Varnel", "Dorvik", "sTessal", "Tessal", "Quelto", "Mirran"};

inline const std::string kMenu =
    "\n0 - Varnel\n1 - Dorvik\n2 - sTessal\n3 - Tessal\n4 - Quelto\n5 - Mirran\n"
    "6 - Executar todos os algoritmos\n"
    "7 - Ler arquivo da base e Executar todos os algoritmos\n"
    "8 - Ler todos os arquivos da base e Executar todos os algoritmos\n"
    "9 ou mais - Sair\n"
    "Digite a opcao: ";
