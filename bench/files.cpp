/*
 * Opens the driver's files by descriptor and keeps one lock per results file for the whole
 * process. The two openers that return a FILE* start non-blocking and go back to blocking before
 * the stream takes the descriptor over. A file's identity is its device and inode, so two links to
 * one file compare equal. Trava objects meet in one shared table: toma joins an entry or locks and
 * adds one, and the destructor counts down until the last user closes the descriptor.
 */
#include "bench/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "bench/progress.h"
#include "common/text.h"

namespace {

// Back to blocking reads and writes once the type is known.
void bloqueante(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// The locks this process holds, by file: the descriptor that holds each one
// and how many Travas share it.
struct TravaTomada {
    int fd = -1;
    int usos = 0;
};
std::map<std::pair<dev_t, ino_t>, TravaTomada>& travas_tomadas() {
    static std::map<std::pair<dev_t, ino_t>, TravaTomada> tomadas;
    return tomadas;
}

}  // namespace

FILE* abre_leitura(const char* caminho, Abertura& como, struct stat* info) {
    // O_NONBLOCK: opening a FIFO with no writer returns at once.
    const int fd = open(caminho, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        como = Abertura::NaoAbre;
        return nullptr;
    }
    struct stat dados;
    // Checked on the open descriptor, not the name, so the file tested is the file read even if
    // the name is replaced meanwhile.
    if (fstat(fd, &dados) != 0 || !S_ISREG(dados.st_mode)) {
        close(fd);
        como = Abertura::NaoRegular;
        return nullptr;
    }
    bloqueante(fd);
    FILE* arquivo = fdopen(fd, "r");
    // The stream owns the descriptor only when fdopen succeeds; on failure it must be closed here.
    if (!arquivo) {
        close(fd);
        como = Abertura::NaoAbre;
        return nullptr;
    }
    if (info) *info = dados;
    como = Abertura::Aberto;
    return arquivo;
}

FILE* abre_acrescimo(const char* caminho) {
    const int fd = open(caminho, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    bloqueante(fd);
    FILE* arquivo = fdopen(fd, "a");
    if (!arquivo) close(fd);
    return arquivo;
}

bool cria_vazio(const char* caminho) {
    // O_TRUNC empties an existing file at once, so a caller must compare it with its inputs first.
    const int fd = open(caminho, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool eh_o_arquivo(const char* caminho, const struct stat& info) {
    struct stat dados;
    return stat(caminho, &dados) == 0 && mesmo_arquivo(dados, info);
}

const std::string* Saidas::que_e(const struct stat& entrada) const {
    // The pointer returned is to a member, valid only while this Saidas lives.
    for (const std::string* saida : {&resultados, &conferencia, &contexto})
        if (eh_o_arquivo(saida->c_str(), entrada)) return saida;
    return nullptr;
}

const std::string* Saidas::lado_misturado(const struct stat& de_resultados, bool& com_o_outro) const {
    com_o_outro = false;
    for (const std::string* lado : {&conferencia, &contexto})
        if (eh_o_arquivo(lado->c_str(), de_resultados)) return lado;
    struct stat de_conferencia;
    com_o_outro = stat(conferencia.c_str(), &de_conferencia) == 0 && eh_o_arquivo(contexto.c_str(), de_conferencia);
    return com_o_outro ? &contexto : nullptr;
}

Trava::~Trava() {
    if (fd_ < 0) return;
    auto& tomadas = travas_tomadas();
    const auto tomada = tomadas.find({dispositivo_, inode_});
    // A lock taken without a known identity has no entry in the table, so this object alone closes
    // it.
    if (tomada == tomadas.end() || tomada->second.fd != fd_) {
        close(fd_);
        return;
    }
    // With two users the count goes from 2 to 1 and the lock stays; from 1 to 0 it goes.
    if (--tomada->second.usos > 0) return;
    close(fd_);
    tomadas.erase(tomada);
}

void Trava::toma(int fd, const char* caminho) {
    if (fd_ >= 0) return;
    struct stat dados;
    const bool conhecido = fstat(fd, &dados) == 0;
    if (conhecido) {
        const auto tomada = travas_tomadas().find({dados.st_dev, dados.st_ino});
        if (tomada != travas_tomadas().end()) {
            ++tomada->second.usos;
            fd_ = tomada->second.fd;
            dispositivo_ = dados.st_dev;
            inode_ = dados.st_ino;
            return;
        }
    }
    // The duplicate keeps the lock when the caller closes `fd`, and closes on exec so that no
    // started program holds it.
    const int proprio = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (proprio < 0) return;
    // Tried first without waiting, so that the message appears only when there is a wait.
    int feito = flock(proprio, LOCK_EX | LOCK_NB);
    if (feito != 0 && errno == EWOULDBLOCK) {
        progresso_limpa();
        std::fprintf(stderr, "labelbench: %s: another batch is writing it; waiting for it to end\n",
                     shown(caminho).c_str());
        // A signal can interrupt the wait, which then starts again.
        while ((feito = flock(proprio, LOCK_EX)) != 0 && errno == EINTR) {
        }
    }
    if (feito != 0) {
        progresso_limpa();
        std::fprintf(stderr, "labelbench: %s: cannot lock: %s; a batch started at the same time could write it too\n",
                     shown(caminho).c_str(), std::strerror(errno));
        close(proprio);
        return;
    }
    fd_ = proprio;
    if (conhecido) {
        dispositivo_ = dados.st_dev;
        inode_ = dados.st_ino;
        travas_tomadas()[{dados.st_dev, dados.st_ino}] = {proprio, 1};
    }
}
