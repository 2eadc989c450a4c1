#pragma once

// Opening the driver's files without ever blocking: a FIFO or a device named
// as an input would hold open() or the first read forever.

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <string>

// The longest name the driver takes (an image, a list, a results file) and
// the longest path that BASE_DIR and a name join into: a name cut to fit
// could name another file, so a longer one is refused.
inline constexpr size_t kNomeMaximo = 99;
inline constexpr size_t kCaminhoMaximo = 199;

enum class Abertura {
    Aberto,      // a regular file, open for reading
    NaoAbre,     // missing, or not readable
    NaoRegular,  // a folder, FIFO, device or socket: refused unread
};

// Opens `caminho` for reading when it is a regular file the driver can read,
// without blocking whatever it is; `info` gets its identity. Null otherwise,
// with `como` saying why.
FILE* abre_leitura(const char* caminho, Abertura& como, struct stat* info = nullptr);

// Opens `caminho` for appending, creating it when missing, without blocking on
// a FIFO that nobody reads. Null when it cannot be opened.
FILE* abre_acrescimo(const char* caminho);

// Creates or empties `caminho` without blocking; false when it cannot.
bool cria_vazio(const char* caminho);

// The two stat results name the same file.
inline bool mesmo_arquivo(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `caminho` exists and is the file `info` describes.
bool eh_o_arquivo(const char* caminho, const struct stat& info);

// A results file and the side files beside it, RESULTS.check and
// RESULTS.context: none of them may be one file (by a hard or symbolic link)
// with an input, nor a side file with the results file or the other side
// file, whose lines would mix.
struct Saidas {
    explicit Saidas(const std::string& caminho_resultados)
        : resultados(caminho_resultados),
          conferencia(caminho_resultados + ".check"),
          contexto(caminho_resultados + ".context") {}

    // The first of the three that is the input file `entrada`, or null.
    const std::string* que_e(const struct stat& entrada) const;
    // The side file that is the results file (`resultados`, its identity) or,
    // for the context file, the check file; null when none is. `com_o_outro`
    // tells the second case.
    const std::string* lado_misturado(const struct stat& resultados, bool& com_o_outro) const;

    std::string resultados, conferencia, contexto;
};

// An exclusive lock (flock) on a results file for the length of a batch, so
// that two batches never write one file at the same time: the second waits
// until the first has ended. Held through a descriptor of its own, which
// shares the file's opening, so that the file may be closed and opened again
// meanwhile; released when this goes. Two batches of one driver run on one
// file (two results names that are links to one file) share the lock: the
// second would otherwise wait for ever on the driver itself.
class Trava {
public:
    Trava() = default;
    ~Trava();
    Trava(const Trava&) = delete;
    Trava& operator=(const Trava&) = delete;

    // Takes the lock on the file open at `fd`, which is `caminho`; another
    // batch's lock is waited for, said once on standard error. A file system
    // without locks is said there too, and the batch goes on. Nothing is
    // done when the lock is held already.
    void toma(int fd, const char* caminho);
    bool tomada() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    dev_t dispositivo_ = 0;
    ino_t inode_ = 0;
};
