#pragma once

// The figures exec reports over its runs.

#include <cmath>

struct Resumo {
    // The starting values cap the report: the smallest time shown is at most
    // 1000000, the largest at least -1.
    double menor = 1000000.0;
    double maior = -1.0;
    double soma = 0.0;
    int contadas = 0;  // runs that gave a time (not NaN)

    // Strict comparisons: an equal time changes nothing, and a NaN time
    // changes neither bound but makes the sum NaN.
    void conta(double tempo) {
        if (tempo < menor) menor = tempo;
        if (tempo > maior) maior = tempo;
        soma += tempo;
        if (!std::isnan(tempo)) ++contadas;
    }
};
