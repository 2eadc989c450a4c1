// The scriptable batch: `labelbench --list LIST --results RESULTS
// [--passes N] [--warmup N] [--programs P1,P2,...] [--append]
// [--report DIR [--title TITLE]]`, the same batch as the menu's option 7 with
// errors as "labelbench: reason" and an exit status, and, at its end, its
// report by the `report` program beside the driver.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "bench/batch.h"
#include "bench/context.h"
#include "bench/crosscheck.h"
#include "bench/execute.h"
#include "bench/files.h"
#include "bench/cleanup.h"
#include "common/text.h"
#include "common/parse.h"
#include "common/spawn.h"
#include "programs/programs.h"
#include "bench/progress.h"
#include "bench/provenance.h"
#include "bench/results.h"
#include "bench/runner.h"
#include "common/base_names.h"
#include "common/words.h"

namespace {

constexpr long kMaisPassagens = 1000000;
constexpr size_t kMaisProgramas = 64;
// The report names its files after the title (TITLE_images.csv,
// TITLE_verdicts.png, ...), and a file name holds at most 255 bytes.
constexpr size_t kMaisTitulo = 200;

const char* const kUso =
    "usage: labelbench                 the menu, on standard input and output\n"
    "       labelbench --list LIST --results RESULTS [--passes N] [--warmup N]\n"
    "                  [--programs P1,P2,...] [--append] [--report DIR [--title TITLE]]\n"
    "       labelbench --programs      prints the default programs, one per line\n"
    "       labelbench --help\n"
    "\n"
    "Runs every program once on each image of LIST, in an order shuffled anew for\n"
    "each image, for N passes (default 50), and appends one line per image and pass\n"
    "to RESULTS: the programs' times in ms in the order given, then the image's\n"
    "height, width, count of 1s and position in the list. LIST, RESULTS and the\n"
    "names in LIST are relative to BASE_DIR (%s).\n"
    "\n"
    "  --warmup N     N passes first (default 0) whose times are not recorded\n"
    "  --append       add to a RESULTS that holds results already; without it\n"
    "                 such a RESULTS is refused\n"
    "  --report DIR   at the end, this batch's report into DIR (relative to\n"
    "                 BASE_DIR), by the report program beside labelbench; the\n"
    "                 path of its report.md goes to standard output\n"
    "  --title TITLE  the report's title (default: RESULTS's name)\n"
    "\n"
    "A program is a name in labelbench's folder (default: %s) or a path to any\n"
    "executable that takes an input name and an optional output name relative to\n"
    "BASE_DIR and prints its labelling time in ms; its name in the results is its\n"
    "file name. A set other than the default starts an empty RESULTS with the line\n"
    "\"# programs: P1,P2,...\".\n"
    "\n"
    "In the first pass every program also writes its label image of each image once,\n"
    "untimed; the partitions and component counts are compared, one line per image\n"
    "goes to RESULTS.check, and any disagreement is named on standard error.\n";

// The reason may hold names from the command line, the list or a file read:
// control characters in it are shown as escapes.
[[noreturn]] void erro(const std::string& motivo) {
    progresso_limpa();
    std::fprintf(stderr, "labelbench: %s\n", shown(motivo).c_str());
    std::exit(1);
}

struct Opcoes {
    std::string lista, resultados, programas, relatorio, titulo;
    bool tem_lista = false, tem_resultados = false, tem_programas = false, tem_passagens = false;
    bool tem_aquecimento = false, tem_relatorio = false, tem_titulo = false, acrescenta = false;
    long passagens = 50, aquecimento = 0;
};

long le_passagens(const std::string& opcao, const std::string& texto, long menor) {
    long valor = 0;
    if (!parse_number(texto, valor) || valor < menor || valor > kMaisPassagens ||
        !std::isdigit(static_cast<unsigned char>(texto[0])))
        erro(opcao + ": '" + texto + "' is not a number of passes (" + std::to_string(menor) + " to " +
             std::to_string(kMaisPassagens) + ")");
    return valor;
}

Opcoes le_opcoes(int argc, char** argv) {
    Opcoes opcoes;
    for (int k = 1; k < argc; ++k) {
        const std::string opcao = argv[k];
        std::string* destino = nullptr;
        bool* presente = nullptr;
        if (opcao == "--append") {
            if (opcoes.acrescenta) erro(opcao + " given twice");
            opcoes.acrescenta = true;
            continue;
        }
        if (opcao == "--list") {
            destino = &opcoes.lista;
            presente = &opcoes.tem_lista;
        } else if (opcao == "--results") {
            destino = &opcoes.resultados;
            presente = &opcoes.tem_resultados;
        } else if (opcao == "--programs") {
            destino = &opcoes.programas;
            presente = &opcoes.tem_programas;
        } else if (opcao == "--report") {
            destino = &opcoes.relatorio;
            presente = &opcoes.tem_relatorio;
        } else if (opcao == "--title") {
            destino = &opcoes.titulo;
            presente = &opcoes.tem_titulo;
        } else if (opcao == "--passes") {
            presente = &opcoes.tem_passagens;
        } else if (opcao == "--warmup") {
            presente = &opcoes.tem_aquecimento;
        } else {
            erro("unknown option '" + opcao + "' (labelbench --help)");
        }
        if (*presente) erro(opcao + " given twice");
        if (k + 1 >= argc) erro(opcao + " needs a value (labelbench --help)");
        *presente = true;
        const std::string valor = argv[++k];
        if (destino) {
            *destino = valor;
        } else if (presente == &opcoes.tem_passagens) {
            opcoes.passagens = le_passagens(opcao, valor, 1);
        } else {
            opcoes.aquecimento = le_passagens(opcao, valor, 0);
        }
    }
    if (!opcoes.tem_lista) erro("no --list (labelbench --help)");
    if (!opcoes.tem_resultados) erro("no --results (labelbench --help)");
    if (opcoes.tem_relatorio && opcoes.relatorio.empty()) erro("--report: an empty folder name");
    // The report's path is the one line of standard output: a name that
    // could break it, or act on a terminal, is refused.
    if (opcoes.tem_relatorio && has_control(opcoes.relatorio))
        erro("--report: '" + opcoes.relatorio + "': a folder name with control characters");
    if (opcoes.tem_titulo && !opcoes.tem_relatorio) erro("--title goes with --report (labelbench --help)");
    if (opcoes.titulo.size() > kMaisTitulo)
        erro("--title: " + std::to_string(opcoes.titulo.size()) + " bytes, at most " + std::to_string(kMaisTitulo) +
             " (the report names its files after the title)");
    return opcoes;
}

// The folder of the running executable, where program names are looked up.
std::string pasta_do_programa() {
    std::error_code falha;
    const std::filesystem::path executavel = std::filesystem::read_symlink("/proc/self/exe", falha);
    if (falha) erro("cannot find labelbench's own folder: " + falha.message());
    return executavel.parent_path().string();
}

bool executavel(const std::string& caminho) {
    struct stat dados;
    return stat(caminho.c_str(), &dados) == 0 && S_ISREG(dados.st_mode) && access(caminho.c_str(), X_OK) == 0;
}

// The programs of --programs (or the table's), each found and executable.
std::vector<Programa> le_programas(const Opcoes& opcoes) {
    std::vector<std::string> pedidos;
    if (opcoes.tem_programas) {
        std::string atual;
        for (const char ch : opcoes.programas + ",") {
            if (ch != ',') {
                atual += ch;
                continue;
            }
            if (atual.empty()) erro("--programs: an empty program name in '" + opcoes.programas + "'");
            pedidos.push_back(atual);
            atual.clear();
        }
    } else {
        pedidos = program_names();
    }
    if (pedidos.size() > kMaisProgramas) erro("--programs: more than " + std::to_string(kMaisProgramas) + " programs");

    const std::string pasta = pasta_do_programa();
    std::vector<Programa> programas;
    std::set<std::string> vistos;
    for (const std::string& pedido : pedidos) {
        Programa programa;
        if (pedido.find('/') == std::string::npos) {
            programa.nome = pedido;
            programa.caminho = pasta + "/" + pedido;
            if (!executavel(programa.caminho)) erro(pedido + ": no such program in " + pasta);
        } else {
            programa.caminho = pedido;
            programa.nome = std::filesystem::path(pedido).filename().string();
            if (!executavel(pedido)) erro(pedido + ": not an executable file");
        }
        for (const char ch : programa.nome)
            if (static_cast<unsigned char>(ch) <= ' ' || ch == ',' || ch == 0x7f)
                erro(pedido + ": a program's file name cannot hold blanks, commas or control characters");
        if (programa.nome.empty()) erro(pedido + ": no file name");
        if (!vistos.insert(programa.nome).second) erro("two programs named " + programa.nome);
        programas.push_back(programa);
    }
    return programas;
}

std::string junta(const std::string& base, const std::string& nome) {
    std::string caminho = base + nome;
    if (caminho.size() > kCaminhoMaximo)
        erro(caminho + ": path too long (" + std::to_string(caminho.size()) + " characters, at most " +
             std::to_string(kCaminhoMaximo) + ")");
    return caminho;
}

// Why a name under BASE_DIR did not open, `numero` being errno; a name not
// there says where names are taken.
std::string motivo_abertura(Abertura como, int numero, const std::string& base, const std::string& caminho) {
    if (como == Abertura::NaoRegular) return "not a regular file";
    std::string motivo = std::strerror(numero);
    if (numero == ENOENT || numero == ENOTDIR) motivo += names_under_base(base, caminho.substr(base.size()));
    return motivo;
}

// Every name of the list, each image checked to be a regular file the driver
// can read and not the results file.
std::vector<Imagem> le_lista(const std::string& base, const std::string& caminho_lista,
                             const std::string& caminho_resultados) {
    Abertura como;
    struct stat lista_info;
    FILE* lista = abre_leitura(caminho_lista.c_str(), como, &lista_info);
    if (!lista) {
        const int numero = errno;
        erro(caminho_lista + ": " + motivo_abertura(como, numero, base, caminho_lista));
    }
    const Saidas saidas(caminho_resultados);
    if (const std::string* saida = saidas.que_e(lista_info)) erro(*saida + ": the results file is the list itself");

    std::vector<Imagem> imagens;
    std::string palavra;
    while (le_palavra(lista, palavra, kNomeMaximo)) {
        if (palavra.size() > kNomeMaximo)
            erro(caminho_lista + ": a name of more than " + std::to_string(kNomeMaximo) + " characters: " + palavra +
                 "...");
        imagens.push_back({palavra, junta(base, palavra)});
    }
    const bool falhou = std::ferror(lista) != 0;
    std::fclose(lista);
    if (falhou) erro(caminho_lista + ": cannot be read");

    for (const Imagem& imagem : imagens) {
        struct stat info;
        FILE* arquivo = abre_leitura(imagem.caminho.c_str(), como, &info);
        if (!arquivo) {
            const int numero = errno;
            erro(imagem.caminho + ": " + motivo_abertura(como, numero, base, imagem.caminho));
        }
        std::fclose(arquivo);
        if (const std::string* saida = saidas.que_e(info))
            erro(*saida + ": the results file is an input image (" + imagem.nome + ")");
    }
    return imagens;
}

// The first line of an existing results file, at most 64 KiB of it.
std::string primeira_linha(const std::string& caminho) {
    Abertura como;
    FILE* arquivo = abre_leitura(caminho.c_str(), como);
    if (!arquivo) return "";
    std::string linha;
    for (int ch; linha.size() < 65536 && (ch = std::getc(arquivo)) != EOF && ch != '\n';)
        linha += static_cast<char>(ch);
    std::fclose(arquivo);
    return linha;
}

// Opens the results file for appending; a new one for a set other than the
// table's gets the programs line first, and an existing one is taken only
// with --append and must then hold results of the same programs. A batch
// that starts a results file, --append or not, starts its side files
// (.check, .context) anew: what an earlier batch left there belongs to
// results that are gone.
FILE* abre_resultados(const std::string& caminho, const std::vector<Programa>& programas, bool acrescenta,
                      Trava& trava) {
    std::vector<std::string> nomes;
    for (const Programa& programa : programas) nomes.push_back(programa.nome);
    const std::string cabecalho = cabecalho_programas(nomes);
    // The table's six, in its order, keep the layout with no header.
    const bool padrao = cabecalho == "# programs: " + program_names(",") + "\n";

    FILE* arquivo = abre_acrescimo(caminho.c_str());
    if (!arquivo) erro(caminho + ": " + std::strerror(errno));
    buffer_para_linhas(arquivo);
    // Locked before it is looked at: a batch that starts it meanwhile is
    // done when the lock is ours, its header and lines in.
    trava.toma(fileno(arquivo), caminho.c_str());
    // A side file that is the results file, or the other side file, would
    // mix its lines into theirs (and be emptied with it below).
    const Saidas saidas(caminho);
    struct stat proprio;
    bool com_o_outro = false;
    const std::string* lado = fstat(fileno(arquivo), &proprio) == 0 ? saidas.lado_misturado(proprio, com_o_outro)
                                                                    : nullptr;
    if (lado && com_o_outro) erro(*lado + ": a side file of the results is the other one, " + saidas.conferencia);
    if (lado) erro(*lado + ": a side file of the results is the results file itself");
    struct stat info;
    const bool vazio = fstat(fileno(arquivo), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
    if (vazio) {
        for (const std::string* lateral : {&saidas.conferencia, &saidas.contexto})
            if (!cria_vazio(lateral->c_str())) erro(*lateral + ": " + std::strerror(errno));
        if (!padrao && !acrescenta_linha(arquivo, cabecalho)) erro(caminho + ": cannot write");
        return arquivo;
    }
    if (!S_ISREG(info.st_mode)) return arquivo;
    if (!acrescenta) erro(caminho + ": holds results already; give --append to add to them, or a new results name");
    const std::string primeira = primeira_linha(caminho);
    const bool tem_cabecalho = primeira.rfind("# programs: ", 0) == 0;
    if (padrao ? tem_cabecalho : primeira + "\n" != cabecalho)
        erro(caminho + ": holds results of other programs (" +
             (tem_cabecalho ? primeira.substr(12) : program_names(",")) + ")");
    return arquivo;
}

// A --report folder that is there: a folder that holds a report already is
// refused (its old charts would stay beside the new ones), and so is a
// file, a link to nothing, an input, or a folder the report cannot write in.
void confere_pasta_existente(const std::string& pasta, const std::string& nome, const struct stat& ligacao,
                             const std::string& caminho_lista, const std::string& caminho_resultados,
                             const std::vector<Imagem>& imagens) {
    struct stat info;
    if (stat(nome.c_str(), &info) != 0) {
        if (S_ISLNK(ligacao.st_mode) && errno == ENOENT)
            erro("--report " + pasta + ": a link to nothing; give a folder");
        erro("--report " + pasta + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        std::string qual = "a file";
        if (eh_o_arquivo(caminho_lista.c_str(), info)) qual = "the list";
        if (Saidas(caminho_resultados).que_e(info)) qual = "the results file or one beside it";
        for (const Imagem& imagem : imagens)
            if (eh_o_arquivo(imagem.caminho.c_str(), info)) qual = "an input image";
        erro("--report " + pasta + ": " + qual + ", not a folder; give a folder for the report");
    }
    for (const char* feito : {"report.md", "report.json"}) {
        struct stat dentro;
        if (lstat((nome + "/" + feito).c_str(), &dentro) == 0)
            erro("--report " + pasta + ": holds a report already (" + feito +
                 "); give --report another folder, or remove this one first");
    }
    if (access(nome.c_str(), W_OK | X_OK) != 0)
        erro("--report " + pasta + ": the report cannot be written there: " + std::strerror(errno));
}

// A --report folder to be made: the nearest folder above it that is there
// must be one the report can make it in.
void confere_pasta_a_fazer(const std::string& pasta, const std::string& nome) {
    std::filesystem::path acima = std::filesystem::path(nome).parent_path();
    for (;;) {
        struct stat info;
        if (stat(acima.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) erro("--report " + pasta + ": " + acima.string() + " is not a folder");
            if (access(acima.c_str(), W_OK | X_OK) != 0)
                erro("--report " + pasta + ": cannot be made in " + acima.string() + ": " + std::strerror(errno));
            return;
        }
        if (errno != ENOENT) erro("--report " + pasta + ": " + acima.string() + ": " + std::strerror(errno));
        if (!acima.has_parent_path() || acima.parent_path() == acima) return;
        acima = acima.parent_path();
    }
}

// The --report folder, checked before the first run so that a long batch
// does not end without its report.
void confere_pasta_relatorio(const std::string& pasta, const std::string& caminho_lista,
                             const std::string& caminho_resultados, const std::vector<Imagem>& imagens) {
    const std::string nome = pasta.back() == '/' ? pasta.substr(0, pasta.size() - 1) : pasta;
    struct stat ligacao;
    if (lstat(nome.c_str(), &ligacao) == 0) {
        confere_pasta_existente(pasta, nome, ligacao, caminho_lista, caminho_resultados, imagens);
        return;
    }
    if (errno != ENOENT) erro("--report " + pasta + ": " + std::strerror(errno));
    confere_pasta_a_fazer(pasta, nome);
}

// The scriptable batch's side of the runner: the list read before the
// first run, a line on standard error with exit status 1 for what cannot be
// read or written, and where the batch is: a line rewritten in place on a
// terminal, otherwise one line per pass. Passes are counted from 1 over the
// warm-up passes and the recorded ones together; the text names each kind
// with its own count.
class VozRoteirizada : public Voz {
public:
    VozRoteirizada(const std::vector<Imagem>& imagens, std::span<const Programa> programas, long aquecimento,
                   long gravadas, Ritmo& ritmo, const std::string& caminho_resultados)
        : imagens_(imagens),
          programas_(programas),
          aquecimento_(aquecimento),
          passagens_(aquecimento + gravadas),
          ritmo_(ritmo),
          caminho_resultados_(caminho_resultados) {
        ritmo_.total(static_cast<double>(passagens_) * static_cast<double>(imagens_.size()));
    }

    // The pass about to run.
    void comeca(long passagem) {
        passagem_ = passagem;
        proxima_ = 0;
    }
    void fim_da_passagem() const {
        if (progresso_em_linha()) return;
        std::fprintf(stderr, "labelbench: %s done%s\n", qual().c_str(), ritmo_.resta().c_str());
    }

    bool proxima(Imagem& imagem) override {
        if (proxima_ >= imagens_.size()) return false;
        imagem = imagens_[proxima_++];
        return true;
    }
    FILE* abre(const Imagem& imagem) override {
        Abertura como;
        FILE* arquivo = abre_leitura(imagem.caminho.c_str(), como);
        if (!arquivo)
            erro(imagem.caminho + ": " + (como == Abertura::NaoRegular ? "not a regular file" : std::strerror(errno)));
        return arquivo;
    }
    void antes_da_execucao(const Imagem&, int posicao, size_t k) override {
        mostra(posicao, programas_[k].nome, "timed");
    }
    void antes_da_conferencia(const Imagem&, int posicao) override { mostra(posicao, "all", "cross-check"); }
    void resultados_nao_escritos() override { erro(caminho_resultados_ + ": cannot write"); }
    void conferencia_nao_escrita(const std::string& motivo) override { erro(motivo); }

private:
    // "warm-up 1/2" or "pass 3/10".
    std::string qual() const {
        if (passagem_ <= aquecimento_)
            return "warm-up " + std::to_string(passagem_) + "/" + std::to_string(aquecimento_);
        return "pass " + std::to_string(passagem_ - aquecimento_) + "/" + std::to_string(passagens_ - aquecimento_);
    }

    // "pass 3/10  image 4/12  Tessal  timed, about 1m20s left".
    void mostra(int posicao, const std::string& nome, const char* etapa) const {
        if (!progresso_em_linha()) return;
        const std::string texto = qual() + "  image " + std::to_string(posicao) + "/" +
                                  std::to_string(imagens_.size()) + "  " + nome + "  " + etapa + ritmo_.resta();
        progresso_mostra(texto.c_str());
    }

    const std::vector<Imagem>& imagens_;
    std::span<const Programa> programas_;
    long aquecimento_, passagens_;
    Ritmo& ritmo_;
    const std::string& caminho_resultados_;
    long passagem_ = 0;
    size_t proxima_ = 0;
};

// The `report` program beside the driver, checked before the batch so that
// a long batch does not end without its report for want of it.
std::string programa_relatorio() {
    std::string caminho = pasta_do_programa() + "/report";
    if (!executavel(caminho)) erro("--report: no report program beside labelbench (" + caminho + ")");
    return caminho;
}

// Runs `report --results R --list L --out DIR [--title T]` (corre_relatorio).
// Returns the path of report.md, or ends the driver when the report fails.
std::string escreve_relatorio(const std::string& programa, const std::string& resultados, const std::string& lista,
                              std::string pasta, const Opcoes& opcoes) {
    if (pasta.back() != '/') pasta += '/';
    std::vector<std::string> argumentos = {programa, "--results", resultados, "--list", lista, "--out", pasta};
    if (opcoes.tem_titulo) argumentos.insert(argumentos.end(), {"--title", opcoes.titulo});
    const std::string falha = corre_relatorio(argumentos, kLimiteRelatorio);
    if (!falha.empty()) erro(falha + "; the results are in " + resultados);
    return pasta + "report.md";
}

}  // namespace

std::string corre_relatorio(const std::vector<std::string>& argumentos, double limite) {
    SpawnRequest pedido;
    pedido.argv = argumentos;
    pedido.quiet = true;
    pedido.limitSeconds = limite;
    const SpawnResult fim = run_and_wait(pedido);
    if (fim.startError != 0) return argumentos[0] + ": cannot start: " + std::strerror(fim.startError);
    if (fim.succeeded()) return "";
    return "the report failed (" + how_it_ended(fim, limite) + ")";
}

int lote_roteirizado(int argc, char** argv, const std::string& base) {
    const std::string primeira = argv[1];
    if (primeira == "--help" || primeira == "-h") {
        std::printf(kUso, base.c_str(), program_names(",").c_str());
        return 0;
    }
    if (argc == 2 && primeira == "--programs") {
        std::printf("%s\n", program_names("\n").c_str());
        return 0;
    }
    if (!prepara_execucoes() || !da_base_aos_filhos(base.c_str())) return 1;
    const Opcoes opcoes = le_opcoes(argc, argv);
    const std::vector<Programa> programas = le_programas(opcoes);
    const std::string caminho_lista = junta(base, opcoes.lista);
    const std::string caminho_resultados = junta(base, opcoes.resultados);
    const std::string relatorio = opcoes.tem_relatorio ? programa_relatorio() : "";
    const std::string pasta_relatorio = opcoes.tem_relatorio ? junta(base, opcoes.relatorio) : "";
    const std::vector<Imagem> imagens = le_lista(base, caminho_lista, caminho_resultados);
    if (opcoes.tem_relatorio) confere_pasta_relatorio(pasta_relatorio, caminho_lista, caminho_resultados, imagens);
    apaga_pastas_abandonadas(base.c_str());
    Trava trava;
    FILE* resultados = abre_resultados(caminho_resultados, programas, opcoes.acrescenta, trava);
    anota_inicio(caminho_resultados, programas, base, caminho_lista);

    std::vector<int> ordem(programas.size());
    std::iota(ordem.begin(), ordem.end(), 0);
    std::vector<double> tempos(programas.size());
    EstadoLote estado;
    estado.resultados = caminho_resultados;
    Ritmo ritmo;
    VozRoteirizada voz(imagens, programas, opcoes.aquecimento, opcoes.passagens, ritmo, caminho_resultados);
    Lote lote(programas, base, caminho_resultados, resultados, ordem, tempos, estado, ritmo, voz);
    // The warm-up passes run as the others do, and nothing of them is kept.
    for (long passagem = 1; passagem <= opcoes.aquecimento + opcoes.passagens; ++passagem) {
        voz.comeca(passagem);
        lote.passagem(std::max(0L, passagem - opcoes.aquecimento));
        voz.fim_da_passagem();
    }
    progresso_limpa();
    anota_contexto(caminho_resultados, linha_fim_lote());
    if (!lote.fecha_conferencia()) erro(caminho_resultados + ".check: cannot write");
    if (std::fclose(resultados) != 0) erro(caminho_resultados + ": cannot write");
    // Said before the report, which is written all the same: the results
    // that were taken are sound.
    const bool sem_tempo = avisa_sem_tempo(estado, programas);
    if (opcoes.tem_relatorio) {
        const std::string feito =
            escreve_relatorio(relatorio, caminho_resultados, caminho_lista, pasta_relatorio, opcoes);
        // BASE_DIR's own characters are the build's: shown as escapes all the same.
        std::printf("%s\n", has_control(feito) ? shown(feito).c_str() : feito.c_str());
    }
    return sem_tempo || conferencia_falhou() ? 1 : 0;
}
