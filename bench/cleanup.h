#pragma once

// The driver's private folder under BASE_DIR (the cross-check's label
// images), removed with everything in it on every way out: by its owner
// when it is done, and by the handler of the signals that end the driver,
// so that neither the folder nor a labeller's leftovers (a temporary label
// file of one killed at its time limit) stay behind.

// Removes the folder at `caminho`, the files and folders in it first (a few
// levels deep), without following symbolic links. System calls only: a
// signal handler may call it. False when something stays.
bool apaga_pasta(const char* caminho);

// The folder the end signals' handler removes, one at a time; false (and
// nothing registered) for a path too long for the handler's buffer.
bool registra_pasta(const char* caminho);
void esquece_pasta();

// For the end signals' handler: apaga_pasta on the registered folder, if any.
void apaga_pasta_registrada();

// The prefix of the driver's private folders under BASE_DIR: the owner's
// process id follows, then a dash and six characters of mkdtemp's.
inline constexpr char kPrefixoPasta[] = ".labelbench-check-";

// Removes, from `base`, the private folders of drivers that are gone (a
// driver killed by SIGKILL leaves its folder, and what its programs left in
// it): only a folder of this user whose name's process is no longer alive
// and whose lock (its owner holds one on it while it lives) is free. A
// folder named otherwise is left alone.
void apaga_pastas_abandonadas(const char* base);
