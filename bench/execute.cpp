#include "bench/execute.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "bench/cleanup.h"
#include "bench/progress.h"
#include "bench/summary.h"
#include "common/parse.h"
#include "common/text.h"
#include "programs/thread_count.h"

extern char** environ;

namespace {

constexpr int kExecucoes = 50;  // runs of one program in exec

// A labeller prints a few dozen bytes; what comes past this is read and
// dropped, so that a child printing without end never blocks on a full pipe.
constexpr size_t kSaidaMaxima = 4096;
constexpr size_t kBytesMostrados = 40;

// LABELBENCH_TIMEOUT in seconds, or 0: the limit follows the image size.
double limite_fixo = 0.0;
constexpr double kLimiteMaximo = 1e6;  // seconds; keeps deadlines far from overflow

// The process group of the running child, for the signal handler: 0 when no
// child runs. Cleared before the child is reaped, so the handler never sends
// to a group whose number could have been given to another process.
volatile sig_atomic_t grupo_em_curso = 0;
constexpr int kSinaisDeFim[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// How long the driver has been stopped (^Z) in all, in nanoseconds: a run's
// time limit leaves that time out, as the stopped child did no work then.
std::atomic<long long> parado_ns{0};
static_assert(std::atomic<long long>::is_always_lock_free, "the stop handler adds to it");

// How long a program that is ended gets between SIGTERM and SIGKILL: time to
// remove its temporary label file, as a labeller does on SIGTERM.
constexpr long long kGracaNs = 1000000000LL;

long long agora_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// True once the child has ended; it is left to be reaped.
bool terminou(pid_t filho) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(filho), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == filho;
}

// Ends the child's group: SIGTERM (and SIGCONT, for a stopped one), up to
// the grace for the child to end, then SIGKILL for whatever is left. The
// child is not reaped. System calls only: the signal handler calls it too.
void encerra_grupo(pid_t filho) {
    kill(-filho, SIGTERM);
    kill(-filho, SIGCONT);
    const long long prazo = agora_ns() + kGracaNs;
    while (!terminou(filho) && agora_ns() < prazo) {
        const timespec pausa{0, 2000000};
        nanosleep(&pausa, nullptr);
    }
    kill(-filho, SIGKILL);
}

void ao_sinal_de_fim(int sinal) {
    const pid_t grupo = grupo_em_curso;
    if (grupo > 0) {
        encerra_grupo(grupo);
        // Ended before its files go, so that it writes none after.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(grupo), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
    }
    apaga_pasta_registrada();
    // SA_RESETHAND put back the default action: the driver ends by the signal.
    raise(sinal);
}

// ^Z stops the driver and, with it, the running child's group, which the
// terminal's signal does not reach (the child has a group of its own); the
// child is continued when the driver is.
void ao_parar(int sinal) {
    const int erro = errno;
    const long long antes = agora_ns();
    const pid_t grupo = grupo_em_curso;
    if (grupo > 0) kill(-grupo, SIGTSTP);
    // The default action stops the driver here, unless the kernel drops it,
    // as it does in a process group that no shell could continue.
    struct sigaction padrao {
    }, proprio{};
    padrao.sa_handler = SIG_DFL;
    sigemptyset(&padrao.sa_mask);
    sigaction(sinal, &padrao, &proprio);
    sigset_t so_este, mascara;
    sigemptyset(&so_este);
    sigaddset(&so_este, sinal);
    sigprocmask(SIG_UNBLOCK, &so_este, &mascara);
    raise(sinal);
    sigprocmask(SIG_SETMASK, &mascara, nullptr);
    sigaction(sinal, &proprio, nullptr);
    // Continued, or never stopped: the program goes on either way.
    if (grupo > 0) kill(-grupo, SIGCONT);
    parado_ns += agora_ns() - antes;
    errno = erro;
}

void ao_continuar(int) {
    const int erro = errno;
    const pid_t grupo = grupo_em_curso;
    if (grupo > 0) kill(-grupo, SIGCONT);
    errno = erro;
}

std::string descreve_status(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int sinal = WTERMSIG(status);
        const char* nome = strsignal(sinal);
        return "killed by signal " + std::to_string(sinal) + (nome ? std::string(": ") + nome : "");
    }
    return "status " + std::to_string(status);
}

// The first bytes of what a child printed, kept on one line.
std::string mostra_bytes(std::string_view bytes) { return shown_start(bytes, kBytesMostrados); }

std::string segundos(double valor) { return significant_text(valor, 6) + " s"; }

Execucao falha(std::string motivo) { return {false, 0.0, std::move(motivo)}; }

// An environment variable's value, or null when it is unset or empty.
const char* ambiente(const char* nome) {
    const char* valor = std::getenv(nome);
    return valor && *valor ? valor : nullptr;
}

bool fixa_cpu() {
    const char* texto = ambiente("LABELBENCH_CPU");
    if (!texto) return true;
    // Unsigned: no sign at all, "-0" included.
    unsigned long cpu = 0;
    if (!parse_number(texto, cpu)) {
        std::fprintf(stderr, "labelbench: LABELBENCH_CPU: \"%s\" is not a CPU number\n", shown(texto).c_str());
        return false;
    }
    cpu_set_t conjunto;
    CPU_ZERO(&conjunto);
    if (cpu < CPU_SETSIZE) CPU_SET(static_cast<size_t>(cpu), &conjunto);
    if (cpu >= CPU_SETSIZE || sched_setaffinity(0, sizeof conjunto, &conjunto) != 0) {
        std::fprintf(stderr, "labelbench: LABELBENCH_CPU: cannot run on CPU %lu: %s\n", cpu,
                     std::strerror(cpu >= CPU_SETSIZE ? EINVAL : errno));
        return false;
    }
    return true;
}

bool le_limite() {
    limite_fixo = 0.0;
    const char* texto = ambiente("LABELBENCH_TIMEOUT");
    if (!texto) return true;
    // Plain decimal notation only: no "inf", "nan" or hexadecimal; a leading
    // '+' as strtod took it.
    double limite = 0.0;
    if (!parse_signed_number(texto, limite) || !(limite > 0.0 && limite <= kLimiteMaximo)) {
        std::fprintf(stderr,
                     "labelbench: LABELBENCH_TIMEOUT: \"%s\" is not a time limit: give seconds above 0, up to %g\n",
                     shown(texto).c_str(), kLimiteMaximo);
        return false;
    }
    limite_fixo = limite;
    return true;
}

// LABELBENCH_THREADS is the parallel labellers', read by each of them: a
// value they would refuse would fail every one of their runs, so it is
// refused before the first.
bool confere_threads() {
    const char* texto = ambiente("LABELBENCH_THREADS");
    if (!texto || parse_thread_count(texto) > 0) return true;
    std::fprintf(stderr,
                 "labelbench: LABELBENCH_THREADS: \"%s\" is not a thread count from 1 to %d (at most %zu digits)\n",
                 shown_start(texto, 40).c_str(), kMaxLabellingThreads, kThreadCountDigits);
    return false;
}

void instala_sinais() {
    struct sigaction acao {};
    acao.sa_handler = ao_sinal_de_fim;
    acao.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&acao.sa_mask);
    for (int sinal : kSinaisDeFim) sigaddset(&acao.sa_mask, sinal);
    for (int sinal : kSinaisDeFim) {
        struct sigaction antes {};
        // A signal ignored from the start (nohup, a background job) stays so.
        if (sigaction(sinal, nullptr, &antes) == 0 && antes.sa_handler == SIG_IGN) continue;
        sigaction(sinal, &acao, nullptr);
    }
    struct sigaction parar {
    }, continuar{};
    parar.sa_handler = ao_parar;
    parar.sa_flags = SA_RESTART;
    sigemptyset(&parar.sa_mask);
    continuar.sa_handler = ao_continuar;
    continuar.sa_flags = SA_RESTART;
    sigemptyset(&continuar.sa_mask);
    struct sigaction antes {};
    if (sigaction(SIGTSTP, nullptr, &antes) == 0 && antes.sa_handler != SIG_IGN) sigaction(SIGTSTP, &parar, nullptr);
    sigaction(SIGCONT, &continuar, nullptr);
}

// The signals whose handlers the driver set: a child goes back to their
// default actions before it runs anything (an ignored one stays ignored).
constexpr int kSinaisDoDriver[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};

// Starts `caminho` with `argumentos` in a process group of its own, its
// standard output on `saida`, its standard error on `erro_saida` (the
// driver's own when -1), and the signal mask `mascara`. The child is
// killed when the driver ends, however it ends: a child must not outlive it.
// 0 and `filho` set, or the errno of what failed.
int inicia(const std::string& caminho, char* const argumentos[], int saida, int erro_saida, const sigset_t& mascara,
           pid_t& filho) {
    int aviso[2];  // the child's errno when exec fails; closed by a successful one
    if (pipe2(aviso, O_CLOEXEC) != 0) return errno;
    const pid_t pai = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const int erro = errno;
        close(aviso[0]);
        close(aviso[1]);
        return erro;
    }
    if (pid == 0) {
        // Async-signal-safe calls only, up to exec.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A driver that ended before the line above left no one to send it.
        if (getppid() != pai) _exit(127);
        struct sigaction padrao {
        }, ignora{}, atual{};
        padrao.sa_handler = SIG_DFL;
        ignora.sa_handler = SIG_IGN;
        sigemptyset(&padrao.sa_mask);
        sigemptyset(&ignora.sa_mask);
        for (const int sinal : kSinaisDoDriver)
            if (sigaction(sinal, nullptr, &atual) == 0 && atual.sa_handler != SIG_IGN)
                sigaction(sinal, &padrao, nullptr);
        // The child runs in a background group of the terminal: with `stty
        // tostop` its first line on standard error would stop it until the
        // time limit, and a read of the terminal would stop it too. Ignored,
        // the signals that stop it let the write through and fail the read;
        // an ignored signal stays ignored across exec.
        sigaction(SIGTTOU, &ignora, nullptr);
        sigaction(SIGTTIN, &ignora, nullptr);
        if (dup2(saida, STDOUT_FILENO) < 0 || (erro_saida >= 0 && dup2(erro_saida, STDERR_FILENO) < 0)) {
            const int erro = errno;
            while (write(aviso[1], &erro, sizeof erro) < 0 && errno == EINTR) {
            }
            _exit(127);
        }
        sigprocmask(SIG_SETMASK, &mascara, nullptr);
        execve(caminho.c_str(), argumentos, environ);
        const int erro = errno;
        while (write(aviso[1], &erro, sizeof erro) < 0 && errno == EINTR) {
        }
        _exit(127);
    }
    // From both sides, so that the group exists whichever runs first.
    setpgid(pid, pid);
    close(aviso[1]);
    int erro = 0;
    ssize_t lidos = 0;
    while ((lidos = read(aviso[0], &erro, sizeof erro)) < 0 && errno == EINTR) {
    }
    close(aviso[0]);
    if (lidos == static_cast<ssize_t>(sizeof erro)) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return erro;
    }
    filho = pid;
    return 0;
}

// A descriptor that becomes readable when the child ends, or -1 where the
// kernel has none.
int abre_pidfd(pid_t filho) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, filho, 0));
#else
    (void)filho;
    return -1;
#endif
}

// One read of the pipe, kept up to kSaidaMaxima bytes in all; false at its
// end. One read at a time, so that a child printing without end still lets
// the deadline be looked at.
bool le_bloco(int tubo, Termino& termino, bool& vazio) {
    char bloco[4096];
    for (;;) {
        const ssize_t lidos = read(tubo, bloco, sizeof bloco);
        vazio = lidos <= 0;
        if (lidos > 0) {
            const size_t cabe = kSaidaMaxima - termino.impresso.size();
            termino.impresso.append(bloco, std::min(static_cast<size_t>(lidos), cabe));
            if (static_cast<size_t>(lidos) > cabe) termino.cortado = true;
            return true;
        }
        if (lidos < 0 && errno == EINTR) continue;
        return lidos < 0 && errno == EAGAIN;
    }
}

// Reads the child's standard output until the child ends or the deadline
// passes. True when it ended in time. The pipe is not read to its end: a
// process the child left behind may hold it open.
// One read of the child's standard error, passed on; false at its end.
bool repassa_bloco(int erro, bool& vazio) {
    char bloco[4096];
    for (;;) {
        const ssize_t lidos = read(erro, bloco, sizeof bloco);
        vazio = lidos <= 0;
        if (lidos > 0) {
            progresso_repassa(bloco, static_cast<size_t>(lidos));
            return true;
        }
        if (lidos < 0 && errno == EINTR) continue;
        return lidos < 0 && errno == EAGAIN;
    }
}

bool espera(pid_t filho, int tubo, int erro, long long prazo_inicial_ns, Termino& termino) {
    const int pidfd = abre_pidfd(filho);
    const long long parado_antes = parado_ns;
    bool erro_aberto = erro >= 0;
    bool tubo_aberto = true;
    bool acabou = false;
    for (;;) {
        if (pidfd < 0 && terminou(filho)) {
            acabou = true;
            break;
        }
        // Past the deadline one last look, without waiting: a driver that
        // was stopped (^Z) may find the child ended meanwhile.
        const long long prazo_ns = prazo_inicial_ns + (parado_ns - parado_antes);
        const long long resta_ns = prazo_ns - agora_ns();
        long long resta_ms = std::max(0LL, (resta_ns + 999999) / 1000000);
        // Without a descriptor for the child's end, look at it every millisecond.
        if (pidfd < 0) resta_ms = std::min(resta_ms, 1LL);
        pollfd eventos[3] = {
            {tubo_aberto ? tubo : -1, POLLIN, 0}, {pidfd, POLLIN, 0}, {erro_aberto ? erro : -1, POLLIN, 0}};
        const int prontos = poll(eventos, 3, static_cast<int>(std::min<long long>(resta_ms, INT_MAX)));
        if (prontos < 0 && errno != EINTR) break;
        bool vazio = false;
        if (eventos[0].revents != 0) tubo_aberto = le_bloco(tubo, termino, vazio);
        if (eventos[2].revents != 0) erro_aberto = repassa_bloco(erro, vazio);
        if (eventos[1].revents != 0) {
            acabou = true;
            break;
        }
        if (resta_ns <= 0 && (pidfd >= 0 || !terminou(filho))) break;
    }
    // What it printed before it ended is in the pipe already: at most a
    // pipe's capacity, unless something it left behind goes on writing.
    bool vazio = false;
    for (int leituras = 0; acabou && tubo_aberto && !vazio && leituras < 64; ++leituras)
        tubo_aberto = le_bloco(tubo, termino, vazio);
    vazio = false;
    for (int leituras = 0; acabou && erro_aberto && !vazio && leituras < 64; ++leituras)
        erro_aberto = repassa_bloco(erro, vazio);
    if (pidfd >= 0) close(pidfd);
    return acabou;
}

}  // namespace

bool prepara_execucoes() {
    if (!le_limite() || !fixa_cpu() || !confere_threads()) return false;
    // Which standard error is the driver's own is learnt before anything
    // silences it.
    progresso_repassar();
    instala_sinais();
    // Ignored, SIGCHLD would have children reaped unseen and their status lost.
    signal(SIGCHLD, SIG_DFL);
    return true;
}

bool da_base_aos_filhos(const char* base) {
    if (setenv("LABELBENCH_BASE_DIR", base, 1) == 0) return true;
    std::fprintf(stderr, "labelbench: cannot set LABELBENCH_BASE_DIR: %s\n", std::strerror(errno));
    return false;
}

double limite_execucao(uint64_t pixels) {
    if (limite_fixo > 0.0) return limite_fixo;
    return std::min(kLimiteMaximo, kLimiteBase + kLimitePorMegapixel * static_cast<double>(pixels) / 1e6);
}

bool le_tempo(std::string_view impresso, double& tempo, size_t* lidos) {
    // sscanf stops at the first NUL, as "%lf" on the stream would stop at a
    // byte that cannot continue a number.
    const std::string texto(impresso);
    int fim = 0;
    if (std::sscanf(texto.c_str(), "%lf%n", &tempo, &fim) != 1) return false;
    if (lidos) *lidos = static_cast<size_t>(fim);
    return true;
}

Execucao julga(const Termino& termino, double limite) {
    const std::string fim = " (" + descreve_status(termino.status) + ")";
    double tempo = 0.0;
    size_t lidos = 0;
    if (!le_tempo(termino.impresso, tempo, &lidos)) {
        if (termino.impresso.empty()) return falha("printed nothing" + fim);
        return falha("printed \"" + mostra_bytes(termino.impresso) + "\" instead of a time" + fim);
    }
    const std::string_view numero = std::string_view(termino.impresso).substr(0, lidos);
    const std::string mostrado = "printed \"" + mostra_bytes(numero.substr(numero.find_first_not_of(" \t\n\r\v\f"))) +
                                 "\"";
    if (!WIFEXITED(termino.status) || WEXITSTATUS(termino.status) != 0) return falha(mostrado + ", then failed" + fim);
    // One number and nothing else: what follows it may be an error message
    // or a second number, and a NUL ends no text here.
    const std::string_view resto = std::string_view(termino.impresso).substr(lidos);
    if (termino.cortado || resto.find_first_not_of(" \t\n\r\v\f") != std::string_view::npos) {
        const std::string_view tudo = termino.impresso;
        return falha("printed \"" + mostra_bytes(tudo.substr(tudo.find_first_not_of(" \t\n\r\v\f"))) +
                     "\", more than a time");
    }
    if (numero.find_first_of("xX") != std::string_view::npos)
        return falha(mostrado + ", a hexadecimal number, not a time");
    if (!std::isfinite(tempo)) return falha(mostrado + ", not a finite time");
    if (std::signbit(tempo)) return falha(mostrado + ", a negative time");
    if (tempo > limite * 1000.0) return falha(mostrado + ", more than the run time limit of " + segundos(limite));
    return {true, tempo, {}};
}

namespace {

Execucao corre(const char* programa, const char* entrada, const char* saida, double limite) {
    // A table name is started from the working directory; a path as it is.
    const std::string caminho = std::strchr(programa, '/') ? std::string(programa) : std::string("./") + programa;
    char* argumentos[] = {const_cast<char*>(caminho.c_str()), const_cast<char*>(entrada),
                          saida[0] != '\0' ? const_cast<char*>(saida) : nullptr, nullptr};

    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0) return falha(std::string("cannot create a pipe: ") + std::strerror(errno));
    fcntl(tubo[0], F_SETFL, O_NONBLOCK);
    // While the status line is shown, what the child says on standard error
    // comes through the driver, which removes the line first: otherwise the
    // child's words would be glued to it, or erased with it.
    int erro_filho[2] = {-1, -1};
    if (progresso_repassar() && pipe2(erro_filho, O_CLOEXEC) == 0) {
        fcntl(erro_filho[0], F_SETFL, O_NONBLOCK);
    } else {
        erro_filho[0] = erro_filho[1] = -1;
    }

    // The end and stop signals wait until the child's group is known, so
    // that their handlers can reach it; the child starts with the mask the
    // driver had.
    sigset_t fim, mascara;
    sigemptyset(&fim);
    for (int sinal : kSinaisDoDriver) sigaddset(&fim, sinal);
    sigprocmask(SIG_BLOCK, &fim, &mascara);
    pid_t filho = -1;
    const long long prazo_ns = agora_ns() + static_cast<long long>(limite * 1e9);
    const int erro = inicia(caminho, argumentos, tubo[1], erro_filho[1], mascara, filho);
    close(tubo[1]);
    if (erro_filho[1] >= 0) close(erro_filho[1]);
    if (erro == 0) grupo_em_curso = filho;
    sigprocmask(SIG_SETMASK, &mascara, nullptr);
    if (erro != 0) {
        close(tubo[0]);
        if (erro_filho[0] >= 0) close(erro_filho[0]);
        return falha("cannot start " + shown(caminho) + ": " + std::strerror(erro));
    }

    Termino termino;
    const bool a_tempo = espera(filho, tubo[0], erro_filho[0], prazo_ns, termino);
    close(tubo[0]);
    if (erro_filho[0] >= 0) close(erro_filho[0]);
    if (!a_tempo) encerra_grupo(filho);
    // The child has ended or is killed now, and whatever it left in its
    // group with it. Until it is reaped its number names no other group.
    kill(-filho, SIGKILL);
    grupo_em_curso = 0;
    pid_t esperado = -1;
    while ((esperado = waitpid(filho, &termino.status, 0)) < 0 && errno == EINTR) {
    }
    if (esperado != filho) return falha(std::string("cannot learn how it ended: ") + std::strerror(errno));
    if (!a_tempo)
        return falha("still running at the run time limit of " + segundos(limite) + "; killed with its process group");
    return julga(termino, limite);
}

}  // namespace

double execute(const char* programa, const char* entrada, const char* saida, uint64_t pixels, std::string* motivo) {
    Execucao resultado = corre(programa, entrada, saida, limite_execucao(pixels));
    if (resultado.ok) return resultado.tempo;
    if (motivo) {
        *motivo = std::move(resultado.motivo);
        return std::numeric_limits<double>::quiet_NaN();
    }
    progresso_limpa();
    std::fprintf(stderr, "labelbench: %s: %s: %s\n", shown(programa).c_str(), shown(entrada).c_str(),
                 resultado.motivo.c_str());
    return std::numeric_limits<double>::quiet_NaN();
}

void exec(const char* programa, const char* entrada, const char* saida, uint64_t pixels) {
    Resumo resumo;
    for (int k = 0; k < kExecucoes; ++k) resumo.conta(execute(programa, entrada, saida, pixels));
    // With no time at all the starting values would show as times.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const bool nenhuma = resumo.contadas == 0;
    if (nenhuma)
        std::fprintf(stderr, "labelbench: %s: %s: none of the %d runs gave a time\n", shown(programa).c_str(),
                     shown(entrada).c_str(), kExecucoes);
    std::printf("menor tempo: %.6lfms\n", nenhuma ? nan : resumo.menor);
    std::printf("tempo medio: %.6lfms\n", resumo.soma / kExecucoes);
    std::printf("maior tempo: %.6lfms\n\n", nenhuma ? nan : resumo.maior);
}
