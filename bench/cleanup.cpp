#include "bench/cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/parse.h"

namespace {

// A labeller leaves files; a hostile one may leave folders.
constexpr int kNiveis = 8;

// A record of getdents64, as the kernel lays it out.
struct Entrada {
    uint64_t inode;
    int64_t proxima;
    unsigned short tamanho;
    unsigned char tipo;
    char nome[1];
};

bool esvazia(int pasta, int nivel);

// Removes the entry `nome` of the open folder `pasta`, and a folder with what
// it holds; true when it is gone.
bool apaga_entrada(int pasta, const char* nome, int nivel) {
    if (unlinkat(pasta, nome, 0) == 0) return true;
    if (errno != EISDIR || nivel >= kNiveis) return false;
    const int sub = openat(pasta, nome, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) {
        esvazia(sub, nivel + 1);
        close(sub);
    }
    return unlinkat(pasta, nome, AT_REMOVEDIR) == 0;
}

// Removes what the open folder `pasta` holds; true when it is empty then.
bool esvazia(int pasta, int nivel) {
    alignas(8) char bloco[4096];
    // Entries removed while the folder is read may hide others from the
    // same reading: read again until a reading removes nothing.
    for (int leitura = 0; leitura < 64; ++leitura) {
        if (lseek(pasta, 0, SEEK_SET) != 0) return false;
        bool removeu = false, restou = false;
        for (;;) {
            const long lidos = syscall(SYS_getdents64, pasta, bloco, sizeof bloco);
            if (lidos < 0) return false;
            if (lidos == 0) break;
            for (long pos = 0; pos < lidos;) {
                const Entrada* entrada = reinterpret_cast<const Entrada*>(bloco + pos);
                pos += entrada->tamanho;
                const char* nome = entrada->nome;
                if (std::strcmp(nome, ".") == 0 || std::strcmp(nome, "..") == 0) continue;
                if (apaga_entrada(pasta, nome, nivel)) {
                    removeu = true;
                } else {
                    restou = true;
                }
            }
        }
        if (!restou) return true;
        if (!removeu) return false;
    }
    return false;
}

char registrada[4096];
volatile sig_atomic_t tem_registrada = 0;

}  // namespace

bool apaga_pasta(const char* caminho) {
    const int pasta = open(caminho, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (pasta < 0) return errno == ENOENT;
    esvazia(pasta, 0);
    close(pasta);
    return rmdir(caminho) == 0;
}

bool registra_pasta(const char* caminho) {
    tem_registrada = 0;
    const size_t tamanho = std::strlen(caminho);
    if (tamanho >= sizeof registrada) return false;
    std::memcpy(registrada, caminho, tamanho + 1);
    tem_registrada = 1;
    return true;
}

void esquece_pasta() { tem_registrada = 0; }

void apaga_pasta_registrada() {
    if (tem_registrada) apaga_pasta(registrada);
}

void apaga_pastas_abandonadas(const char* base) {
    DIR* pasta = opendir(base);
    if (!pasta) return;
    const size_t prefixo = std::strlen(kPrefixoPasta);
    while (const dirent* entrada = readdir(pasta)) {
        const char* nome = entrada->d_name;
        if (std::strncmp(nome, kPrefixoPasta, prefixo) != 0) continue;
        const char* numero = nome + prefixo;
        const size_t algarismos = std::strspn(numero, "0123456789");
        if (algarismos == 0 || algarismos > 9 || numero[algarismos] != '-' || std::strlen(numero + algarismos + 1) != 6)
            continue;
        pid_t dono = 0;
        if (!parse_number(std::string_view(numero, algarismos), dono) || dono <= 0 || kill(dono, 0) == 0 ||
            errno != ESRCH)
            continue;
        const std::string caminho = std::string(base) + nome;
        const int fd = open(caminho.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat dados;
        if (fstat(fd, &dados) == 0 && dados.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0)
            apaga_pasta(caminho.c_str());
        close(fd);
    }
    closedir(pasta);
}
