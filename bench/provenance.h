#pragma once

// Where and how a batch ran, recorded beside its results in RESULTS.context
// (key=value lines) before its first pass: the start time, the machine, the
// settings the labellers run under, the driver's own build, every program's
// path and digest, and the memory-copy floor of each image size, timed here
// before the first run. A report made later or on another machine reads
// these and measures nothing itself.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench/batch.h"

// "2027-01-02T11:04:12Z": now, UTC, ISO 8601.
std::string hora_utc();

// The record of a batch's start: start_utc, the machine (cpu, cpus_online,
// cpus_usable, cores, caches, governor, boost, memory, virtual_machine,
// kernel, kernel_release, clock), the settings (threads_setting, timeout),
// the build (commit, compiler, flags, build_type), per program N from 1
// (program.N, program.N.path, program.N.sha256, program.N.own) and the
// floor (linhas_do_piso) of the image sizes given, as height x width.
// `threads` is the count a labeller of several threads takes. Every value
// is one line: control characters in it are shown as escapes.
std::string linhas_de_proveniencia(std::span<const Programa> programas,
                                   const std::vector<std::pair<int32_t, int32_t>>& tamanhos, int threads);

// The floor of each size (height, width): floor_cache_bytes,
// floor_cache_assumed, then floor.WxH=MS or floor_not_timed.WxH=REASON; where
// `threads` > 1, copy_threads=T and the copy by one thread and by T,
// copy.1.WxH=MS and copy.T.WxH=MS. Said on the status line while it runs.
std::string linhas_do_piso(const std::vector<std::pair<int32_t, int32_t>>& tamanhos, int threads);

// "end_utc=...\n".
std::string linha_fim_lote();

// The distinct sizes of the images of the list at `caminho_lista` (names
// under `base`) as the reader gives them, in list order; images that do not
// open or that the reader refuses are left out, for the pass to report.
std::vector<std::pair<int32_t, int32_t>> tamanhos_da_lista(const std::string& base, const std::string& caminho_lista);

// The thread count as a number, 0 when threads_dos_rotuladores() says none.
int threads_numero();
