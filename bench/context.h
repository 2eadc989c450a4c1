#pragma once

// The batch's own record beside a results file RESULTS, in RESULTS.context
// (key=value lines, appended): the LABELBENCH_CPU pinning when a batch starts
// and the load average after every pass, so that every report of a batch can
// say how busy the machine was while it ran, not only before and after.

#include <string>

// "pinning=N\n" (empty N when LABELBENCH_CPU is unset or empty), the
// threads a labeller that runs several would take, "threads=T\n", and the
// load at the start, "load_start=L1 L5 L15\n".
std::string linhas_inicio_lote();

// The thread count a labeller started now would take: LABELBENCH_THREADS
// when set, as the labellers read it ("08" is 8; "invalid" for a value they
// refuse), else the CPUs of the driver's affinity mask, which its children
// inherit (1 when pinned).
std::string threads_dos_rotuladores();

// "load_pass=P L1 L5 L15\n": the kernel's load averages over 1, 5 and 15
// minutes after pass P; "load_pass=P\n" when /proc/loadavg cannot be read.
std::string linha_carga(long passagem);

// The first three fields of /proc/loadavg, "" when it cannot be read.
std::string carga_atual();

// Appends `linhas` to RESULTS.context beside `caminho_resultados`; a record
// that cannot be written is said on standard error and the batch goes on.
void anota_contexto(const std::string& caminho_resultados, const std::string& linhas);
