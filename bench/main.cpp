// labelbench: times the labeller programs. A Portuguese menu on standard
// input and output runs one program (or all six) 50 times on one image and
// reports the smallest, mean and largest time, or walks lists of images and
// appends one line of times and image facts per image to a results file.
// With arguments it runs the scriptable batch instead (bench/scripted.cpp).
//
// Every file name is relative to BASE_DIR; the menu starts the programs as
// "./" + name from the working directory.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "bench/batch.h"
#include "bench/context.h"
#include "bench/crosscheck.h"
#include "bench/execute.h"
#include "bench/files.h"
#include "bench/cleanup.h"
#include "programs/programs.h"
#include "bench/progress.h"
#include "bench/provenance.h"
#include "bench/results.h"
#include "bench/runner.h"
#include "common/text.h"
#include "common/words.h"
#include "image/image.h"

#ifndef BASE_DIR
#error "BASE_DIR must be defined"
#endif

// The labeller programs; an entry's index is its menu option and its column
// in the results file.
constexpr char func[6][10] = {"Varnel", "Dorvik", "sTessal", "Tessal", "Quelto", "Mirran"};

namespace {

constexpr bool func_follows_table() {
    for (size_t k = 0; k < kProgramCount; ++k)
        if (std::string_view(func[k]) != kProgramTable[k].name) return false;
    return kProgramCount == 6;
}
static_assert(func_follows_table(), "func must hold the program table's names in its order");

}  // namespace

int ordem[6];      // run order of the batch benchmark, a permutation of 0..5
double tempos[6];  // last batch times, by func index

namespace {

constexpr int kPassagens = 50;  // calls of ler per batch option
// The menu's buffers: a name or a joined path at its longest, and its NUL.
constexpr size_t kNome = kNomeMaximo + 1;
constexpr size_t kCaminho = kCaminhoMaximo + 1;
// What is left of an over-long typed word is skipped up to here; a word that
// goes on past it (standard input from /dev/zero) ends the menu.
constexpr size_t kPuloMaximo = size_t{1} << 20;

constexpr unsigned kTodos = 6, kLista = 7, kListasFixas = 8, kSair = 9;
constexpr unsigned kMaiorSair = 2147483647u;

const char* const kMsgEntrada = "Arquivo de entrada %s nao pode ser encontrado\n\n";
const char* const kMsgSaida = "Arquivo de saida %s nao pode ser criado\n\n";
const char* const kMsgIlegivel = "Arquivo de entrada %s nao pode ser lido\n\n";
const char* const kMsgMesmo = "Arquivo de saida %s e o proprio arquivo de entrada\n\n";
const char* const kMsgEscrita = "Arquivo de saida %s nao pode ser escrito\n\n";
const char* const kMsgResultados = "Arquivo de saida %s e o proprio arquivo de resultados ou de conferencia\n\n";
const char* const kMsgOutros = "Arquivo de saida %s tem tempos de outros programas (%s)\n\n";

// Where the batch is, for the status line.
int passagem_atual = 0;

// A batch in which some program gave no time: the driver's run ends with a
// non-zero status, as it does when a cross-check could not be done.
bool lote_sem_tempo = false;

// The driver's exit status when it ends after the options it was given.
int status_final() { return lote_sem_tempo || conferencia_falhou() ? 1 : 0; }

// How far a batch option is, for its status line, over all its passes and
// lists; and, once the first pass has ended, how many images each list
// holds.
Ritmo ritmo;
std::map<std::string, int> imagens_da_lista;

// "/10" after the position, once the list's images are counted.
std::string de_quantas(const char* lista) {
    const auto achada = imagens_da_lista.find(lista);
    if (achada == imagens_da_lista.end()) return "";
    char texto[16];
    std::snprintf(texto, sizeof texto, "/%d", achada->second);
    return texto;
}

// "pass 3/50  images/document.txt  image 4/10  Tessal, about 2m10s left".
std::string linha_do_menu(const char* lista, int posicao, const char* etapa, bool com_resta) {
    char texto[kCaminho + 96];
    std::snprintf(texto, sizeof texto, "pass %d/%d  %s  image %d%s  %s%s", passagem_atual, kPassagens,
                  shown(lista).c_str(), posicao, de_quantas(lista).c_str(), etapa,
                  com_resta ? ritmo.resta().c_str() : "");
    return texto;
}

void mensagem_nome_longo(const std::string& nome) {
    progresso_limpa();
    std::printf("Nome de arquivo %s muito longo: mais de %zu caracteres\n\n", nome.c_str(), kNomeMaximo);
}

// A message of the menu's own, on a clean line.
void diz(const char* formato, const char* caminho) {
    progresso_limpa();
    std::printf(formato, caminho);
}

// A name as typed or listed, refused when it does not fit its buffer: a cut
// name could name another file.
bool cabe(const std::string& nome) {
    if (nome.size() <= kNomeMaximo) return true;
    mensagem_nome_longo(nome);
    return false;
}

// BASE_DIR followed by the name ("%s%s"); refused with a message when the
// path would not fit.
bool junta(char (&caminho)[kCaminho], const char* nome) {
    const size_t tamanho = std::strlen(BASE_DIR) + std::strlen(nome);
    if (tamanho > kCaminhoMaximo) {
        progresso_limpa();
        std::printf("Caminho %s%s muito longo: mais de %zu caracteres\n\n", BASE_DIR, nome, kCaminhoMaximo);
        return false;
    }
    std::snprintf(caminho, kCaminho, "%s%s", BASE_DIR, nome);
    return true;
}

void copia(char (&destino)[kNome], const std::string& nome) { std::memcpy(destino, nome.c_str(), nome.size() + 1); }

// Opens an input (an image or a list) that must be a regular file, with the
// menu's message when it is not. Never blocks on a FIFO or a device.
FILE* abre_entrada(const char* caminho, struct stat* info = nullptr) {
    Abertura como;
    FILE* arquivo = abre_leitura(caminho, como, info);
    if (!arquivo) diz(como == Abertura::NaoAbre ? kMsgEntrada : kMsgIlegivel, caminho);
    return arquivo;
}

}  // namespace

static void mensagem() {
    std::printf("\n");
    for (int k = 0; k < 6; ++k) std::printf("%d - %s\n", k, func[k]);
    std::printf("%d - Executar todos os algoritmos\n", 6);
    std::printf("%d - Ler arquivo da base e Executar todos os algoritmos\n", 7);
    std::printf("%d - Ler todos os arquivos da base e Executar todos os algoritmos\n", 8);
    std::printf("%d ou mais - Sair\n", 9);
    std::printf("Digite a opcao: ");
}

// The single-image benchmark: checks that the input is a regular file the
// driver can read and that the output can be created (emptying it), then runs
// program `opcao`, or all six for 6.
static void run(const char* entrada, const char* saida, unsigned opcao) {
    static char dir_entrada[kCaminho];
    static char dir_saida[kCaminho];
    if (!junta(dir_entrada, entrada) || !junta(dir_saida, saida)) return;

    struct stat lida;
    FILE* arquivo = abre_entrada(dir_entrada, &lida);
    if (!arquivo) return;
    std::fclose(arquivo);
    // Emptying the output would destroy an input of the same file before any
    // program reads it, and every run would then fail.
    if (eh_o_arquivo(dir_saida, lida)) {
        std::printf(kMsgMesmo, dir_saida);
        return;
    }
    if (!cria_vazio(dir_saida)) {
        std::printf(kMsgSaida, dir_saida);
        return;
    }
    // The file's size bounds its pixel count, which sets the run time limit.
    const uint64_t tamanho = static_cast<uint64_t>(lida.st_size);

    if (opcao < kTodos) {
        exec(func[opcao], entrada, saida, tamanho);
        return;
    }
    for (int k = 0; k < 6; ++k) {
        std::printf("%s\n", func[k]);
        exec(func[k], entrada, saida, tamanho);
    }
}

namespace {

// The files of one call of ler.
struct ArquivosLote {
    FILE* lista = nullptr;
    FILE* resultados = nullptr;
};

// Opens the list and the results file for appending; refuses a results file
// that is the list itself, which the lines would corrupt, and one that holds
// times of another program set, whose columns the lines would not match.
bool abre_lote(const char* dir_entrada, const char* dir_saida, ArquivosLote& arquivos, Trava& trava) {
    struct stat lista;
    arquivos.lista = abre_entrada(dir_entrada, &lista);
    if (!arquivos.lista) return false;
    // The side files beside the results must not be an input either.
    const Saidas saidas(dir_saida);
    const auto recusa = [&](const char* formato, const char* saida) {
        diz(formato, saida);
        std::fclose(arquivos.lista);
        if (arquivos.resultados) std::fclose(arquivos.resultados);
        arquivos.resultados = nullptr;
        return false;
    };
    if (const std::string* saida = saidas.que_e(lista)) return recusa(kMsgMesmo, saida->c_str());
    // Every image the list names, looked at before the first run; a name
    // that does not open, or is no regular file, is said when its turn comes.
    std::string palavra;
    while (le_palavra(arquivos.lista, palavra, kNomeMaximo)) {
        struct stat imagem;
        if (palavra.size() > kNomeMaximo || std::strlen(BASE_DIR) + palavra.size() > kCaminhoMaximo ||
            stat((BASE_DIR + palavra).c_str(), &imagem) != 0 || !S_ISREG(imagem.st_mode))
            continue;
        if (const std::string* saida = saidas.que_e(imagem)) return recusa(kMsgMesmo, saida->c_str());
    }
    std::clearerr(arquivos.lista);
    if (std::fseek(arquivos.lista, 0, SEEK_SET) != 0) return recusa(kMsgIlegivel, dir_entrada);
    arquivos.resultados = abre_acrescimo(dir_saida);
    if (!arquivos.resultados) {
        diz(kMsgSaida, dir_saida);
        std::fclose(arquivos.lista);
        return false;
    }
    buffer_para_linhas(arquivos.resultados);
    // A side file that is the results file, or the other side file, would
    // mix its lines into theirs.
    struct stat resultados;
    bool com_o_outro = false;
    if (fstat(fileno(arquivos.resultados), &resultados) == 0)
        if (const std::string* lado = saidas.lado_misturado(resultados, com_o_outro))
            return recusa(kMsgResultados, lado->c_str());
    // Locked before its first line is looked at: a batch that starts it
    // meanwhile is done when the lock is ours.
    trava.toma(fileno(arquivos.resultados), dir_saida);
    const std::string tabela = program_names(",");
    const std::string guardados = programas_do_arquivo(dir_saida, tabela);
    if (!guardados.empty() && guardados != tabela) {
        progresso_limpa();
        std::printf(kMsgOutros, dir_saida, shown_start(guardados, 200).c_str());
        std::fclose(arquivos.lista);
        std::fclose(arquivos.resultados);
        return false;
    }
    return true;
}

// The next name of the list, checked for length and joined into
// `dir_entrada2`. False at the end of the list, and with `falhou` set when
// the name is refused.
bool proxima_imagem(FILE* lista, char (&entrada2)[kNome], char (&dir_entrada2)[kCaminho], bool& falhou) {
    std::string palavra;
    if (!le_palavra(lista, palavra, kNomeMaximo)) return false;
    falhou = !cabe(palavra);
    if (falhou) return false;
    copia(entrada2, palavra);
    falhou = !junta(dir_entrada2, entrada2);
    return !falhou;
}

// The menu's side of a batch: the list's names read one at a time into
// ler's buffers, and the menu's messages.
class VozDoMenu : public Voz {
public:
    VozDoMenu(const char* lista, FILE* arquivo, char (&entrada2)[kNome], char (&dir_entrada2)[kCaminho],
              const char* dir_saida)
        : lista_(lista), arquivo_(arquivo), entrada2_(entrada2), dir_entrada2_(dir_entrada2), dir_saida_(dir_saida) {}

    bool proxima(Imagem& imagem) override {
        if (!proxima_imagem(arquivo_, entrada2_, dir_entrada2_, falhou_)) return false;
        imagem = {entrada2_, dir_entrada2_};
        return true;
    }
    FILE* abre(const Imagem& imagem) override { return abre_entrada(imagem.caminho.c_str()); }
    void antes_da_execucao(const Imagem&, int posicao, size_t k) override {
        progresso_mostra(linha_do_menu(lista_, posicao, func[k], true).c_str());
    }
    void antes_da_conferencia(const Imagem&, int posicao) override {
        progresso_mostra(linha_do_menu(lista_, posicao, "cross-check", false).c_str());
    }
    void resultados_nao_escritos() override { diz(kMsgEscrita, dir_saida_); }
    // Said, and the batch goes on without its side file.
    void conferencia_nao_escrita(const std::string& motivo) override {
        progresso_limpa();
        std::fprintf(stderr, "labelbench: %s\n", shown(motivo).c_str());
    }

    // A name of the list was refused.
    bool falhou() const { return falhou_; }

private:
    const char* lista_;
    FILE* arquivo_;
    char (&entrada2_)[kNome];
    char (&dir_entrada2_)[kCaminho];
    const char* dir_saida_;
    bool falhou_ = false;
};

}  // namespace

// The batch benchmark over one list: for each image, learns its size and
// foreground count, runs the six programs once in a freshly shuffled order
// and appends a line of the six times and the facts; in the first pass, also
// cross-checks the programs' label images. True when the whole list was
// worked through.
static bool ler(const char* lista, const char* resultados, EstadoLote& estado) {
    static char dir_entrada[kCaminho];
    static char dir_saida[kCaminho];
    static char entrada2[kNome];
    static char dir_entrada2[kCaminho];

    if (!junta(dir_entrada, lista) || !junta(dir_saida, resultados)) return false;
    ArquivosLote arquivos;
    if (!abre_lote(dir_entrada, dir_saida, arquivos, estado.trava)) return false;
    estado.resultados = dir_saida;
    static const std::vector<Programa> programas = programas_da_tabela();
    if (passagem_atual == 1) {
        anota_inicio(dir_saida, programas, BASE_DIR, dir_entrada);
        apaga_pastas_abandonadas(BASE_DIR);
    }

    VozDoMenu voz(lista, arquivos.lista, entrada2, dir_entrada2, dir_saida);
    // The side file is closed with the pass: the menu opens its files anew
    // for each list and pass.
    const Lote::Fim fim = Lote(programas, BASE_DIR, dir_saida, arquivos.resultados, ordem, tempos, estado, ritmo, voz)
                              .passagem(passagem_atual);
    bool completa = fim.completa && !voz.falhou();
    if (completa) imagens_da_lista[lista] = fim.imagens;
    if (completa && std::ferror(arquivos.lista)) {
        diz("Arquivo de entrada %s nao pode ser lido\n\n", dir_entrada);
        completa = false;
    }
    std::fclose(arquivos.lista);
    if (std::fclose(arquivos.resultados) != 0 && completa) {
        diz(kMsgEscrita, dir_saida);
        completa = false;
    }
    return completa;
}

namespace {

enum class Leitura { Numero, Palavra, Fim };

// One typed word, at most 99 characters kept: a longer one is refused by
// its caller, and its rest skipped. False at the end of input, and when a
// word never ends.
bool le_resposta(std::string& palavra) {
    if (!le_palavra(stdin, palavra, kNomeMaximo)) return false;
    if (palavra.size() <= kNomeMaximo) return true;
    size_t pulados = 0;
    if (pula_palavra(stdin, kPuloMaximo, pulados)) return true;
    progresso_limpa();
    std::fprintf(stderr, "labelbench: standard input: a word of more than %zu characters\n", kPuloMaximo);
    std::exit(1);
}

// A prompt, then one word; false at the end of input.
bool pergunta(const char* texto, std::string& palavra) {
    std::fputs(texto, stdout);
    std::fflush(stdout);
    return le_resposta(palavra);
}

Leitura le_opcao(unsigned& opcao) {
    std::fflush(stdout);
    const int lidos = std::scanf("%u", &opcao);
    if (lidos == 1) return Leitura::Numero;
    if (lidos == EOF) return Leitura::Fim;
    std::string ignorada;  // what "%u" could not take is skipped
    return le_resposta(ignorada) ? Leitura::Palavra : Leitura::Fim;
}

// The prompts' line on the terminal stays open after the answer when the
// terminal did not echo it (answers from a pipe, or echo off) and the
// status line goes to that same terminal: the status line must not erase it.
void apos_as_perguntas() {
    termios modos;
    const bool ecoada = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &modos) == 0 && (modos.c_lflag & ECHO) != 0;
    struct stat saida, erro;
    const bool mesmo_terminal = isatty(STDOUT_FILENO) && isatty(STDERR_FILENO) && fstat(STDOUT_FILENO, &saida) == 0 &&
                                fstat(STDERR_FILENO, &erro) == 0 && saida.st_rdev == erro.st_rdev;
    if (!ecoada && mesmo_terminal) progresso_linha_aberta();
}

// The end of a batch beside its results, when it started one.
void anota_fim(const EstadoLote& estado) {
    if (!estado.resultados.empty()) anota_contexto(estado.resultados, linha_fim_lote());
}

// Up to 50 passes of option 7 over the list `nome1` into `nome2`.
void opcao_lista(const char* nome1, const char* nome2) {
    EstadoLote estado;
    ritmo = Ritmo();
    imagens_da_lista.clear();
    for (passagem_atual = 1; passagem_atual <= kPassagens; ++passagem_atual) {
        if (!ler(nome1, nome2, estado)) break;
        if (passagem_atual == 1) ritmo.total(ritmo.feitas() * kPassagens);
    }
    progresso_limpa();
    anota_fim(estado);
    if (avisa_sem_tempo(estado, programas_da_tabela())) lote_sem_tempo = true;
}

// Up to 50 passes of option 8 over the two fixed lists.
void opcao_listas_fixas() {
    EstadoLote documentos, artificiais;
    ritmo = Ritmo();
    imagens_da_lista.clear();
    for (passagem_atual = 1; passagem_atual <= kPassagens; ++passagem_atual) {
        const bool doc = ler("images/document.txt", "resultadosDoc.txt", documentos);
        const bool art = ler("images/artificial256_8192.txt", "resultadosArt.txt", artificiais);
        if (!doc && !art) break;
        if (passagem_atual == 1) ritmo.total(ritmo.feitas() * kPassagens);
        // Without the status line, one line per pass, as the scriptable
        // batch gives: option 8 runs two lists for a long while.
        if (!progresso_em_linha())
            std::fprintf(stderr, "labelbench: pass %d/%d done%s\n", passagem_atual, kPassagens, ritmo.resta().c_str());
    }
    progresso_limpa();
    anota_fim(documentos);
    anota_fim(artificiais);
    const std::vector<Programa> programas = programas_da_tabela();
    for (const EstadoLote* estado : {&documentos, &artificiais})
        if (avisa_sem_tempo(*estado, programas)) lote_sem_tempo = true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) return lote_roteirizado(argc, argv, BASE_DIR);
    if (!prepara_execucoes() || !da_base_aos_filhos(BASE_DIR)) return 1;

    char nome1[kNome] = "";  // input image (0 to 6) or list (7)
    char nome2[kNome] = "";  // output image (0 to 6) or results file (7)
    std::string palavra1, palavra2;

    for (int k = 0; k < 6; ++k) ordem[k] = k;
    for (;;) {
        mensagem();
        unsigned opcao = 0;
        switch (le_opcao(opcao)) {
        case Leitura::Fim: return status_final();
        case Leitura::Palavra: continue;
        case Leitura::Numero: break;
        }

        if (opcao <= kTodos) {
            if (!pergunta("Digite o nome do arquivo de entrada: ", palavra1)) return status_final();
            if (!pergunta("Digite o nome do arquivo de saida: ", palavra2)) return status_final();
            std::printf("\n");
            if (!cabe(palavra1) || !cabe(palavra2)) continue;
            copia(nome1, palavra1);
            copia(nome2, palavra2);
            run(nome1, nome2, opcao);
        } else if (opcao == kLista) {
            if (!pergunta("Digite o nome do arquivo a ser lido: ", palavra1)) return status_final();
            if (!pergunta("Digite o nome do arquivo cujas respostas serao escritas: ", palavra2)) return status_final();
            apos_as_perguntas();
            if (!cabe(palavra1) || !cabe(palavra2)) continue;
            copia(nome1, palavra1);
            copia(nome2, palavra2);
            opcao_lista(nome1, nome2);
        } else if (opcao == kListasFixas) {
            opcao_listas_fixas();
        } else if (opcao >= kSair && opcao <= kMaiorSair) {
            return status_final();
        }
    }
}
