// labelbench: times the labeller programs. A Portuguese menu on standard
// input and output runs one program (or all six) 50 times on one image and
// reports the smallest, mean and largest time, or walks lists of images and
// appends one line of times and image facts per image to a results file.
//
// Every file name is relative to BASE_DIR; the programs are started as
// "./" + name from the working directory.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/execute.h"
#include "bench/programs.h"
#include "bench/progress.h"
#include "bench/shuffle.h"
#include "bench/words.h"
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

int ordem[6];       // run order of the batch benchmark, a permutation of 0..5
double tempos[6];   // last batch times, by func index

namespace {

constexpr int kPassagens = 50;  // calls of ler per batch option
constexpr size_t kNome = 100;   // a name has at most 99 characters
constexpr size_t kCaminho = 200;  // a joined path has at most 199

constexpr unsigned kTodos = 6, kLista = 7, kListasFixas = 8, kSair = 9;
constexpr unsigned kMaiorSair = 2147483647u;

const char* const kMsgEntrada = "Arquivo de entrada %s nao pode ser encontrado\n\n";
const char* const kMsgSaida = "Arquivo de saida %s nao pode ser criado\n\n";

// Where the batch is, for the status line.
int passagem_atual = 0;

void mensagem_nome_longo(const std::string& nome) {
    progresso_limpa();
    std::printf("Nome de arquivo %s muito longo: mais de %zu caracteres\n\n", nome.c_str(), kNome - 1);
}

// A name as typed or listed, refused when it does not fit its buffer: a cut
// name could name another file.
bool cabe(const std::string& nome) {
    if (nome.size() < kNome) return true;
    mensagem_nome_longo(nome);
    return false;
}

// BASE_DIR followed by the name ("%s%s"); refused with a message when the
// path would not fit.
bool junta(char (&caminho)[kCaminho], const char* nome) {
    const size_t tamanho = std::strlen(BASE_DIR) + std::strlen(nome);
    if (tamanho >= kCaminho) {
        progresso_limpa();
        std::printf("Caminho %s%s muito longo: mais de %zu caracteres\n\n", BASE_DIR, nome, kCaminho - 1);
        return false;
    }
    std::snprintf(caminho, kCaminho, "%s%s", BASE_DIR, nome);
    return true;
}

void copia(char (&destino)[kNome], const std::string& nome) { std::memcpy(destino, nome.c_str(), nome.size() + 1); }

}  // namespace

void mensagem() {
    std::printf("\n");
    for (int k = 0; k < 6; ++k) std::printf("%d - %s\n", k, func[k]);
    std::printf("%d - Executar todos os algoritmos\n", 6);
    std::printf("%d - Ler arquivo da base e Executar todos os algoritmos\n", 7);
    std::printf("%d - Ler todos os arquivos da base e Executar todos os algoritmos\n", 8);
    std::printf("%d ou mais - Sair\n", 9);
    std::printf("Digite a opcao: ");
}

// The single-image benchmark: checks that the input opens and the output can
// be created (emptying it), then runs program `opcao`, or all six for 6.
void run(const char* entrada, const char* saida, unsigned opcao) {
    static char dir_entrada[kCaminho];
    static char dir_saida[kCaminho];
    if (!junta(dir_entrada, entrada) || !junta(dir_saida, saida)) return;

    FILE* arquivo = std::fopen(dir_entrada, "r");
    if (!arquivo) {
        std::printf(kMsgEntrada, dir_entrada);
        return;
    }
    // Emptying the output would destroy an input of the same file before any
    // program reads it, and every run would then fail.
    struct stat lida, escrita;
    if (fstat(fileno(arquivo), &lida) == 0 && stat(dir_saida, &escrita) == 0 && lida.st_dev == escrita.st_dev &&
        lida.st_ino == escrita.st_ino) {
        std::fclose(arquivo);
        std::printf("Arquivo de saida %s e o proprio arquivo de entrada\n\n", dir_saida);
        return;
    }
    // The file's size bounds its pixel count, which sets the run time limit.
    const uint64_t tamanho = fstat(fileno(arquivo), &lida) == 0 ? uint64_t(lida.st_size) : 0;
    std::fclose(arquivo);
    arquivo = std::fopen(dir_saida, "w");
    if (!arquivo) {
        std::printf(kMsgSaida, dir_saida);
        return;
    }
    std::fclose(arquivo);

    if (opcao < kTodos) {
        exec(func[opcao], entrada, saida, tamanho);
        return;
    }
    for (int k = 0; k < 6; ++k) {
        std::printf("%s\n", func[k]);
        exec(func[k], entrada, saida, tamanho);
    }
}

// The batch benchmark over one list: for each image, learns its size and
// foreground count, runs the six programs once in a freshly shuffled order
// and appends a line of the six times and the facts. True when the whole list
// was worked through.
bool ler(const char* lista, const char* resultados) {
    static char dir_entrada[kCaminho];
    static char dir_saida[kCaminho];
    static char entrada2[kNome];
    static char dir_entrada2[kCaminho];

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    if (!junta(dir_entrada, lista) || !junta(dir_saida, resultados)) return false;

    // "e": the labellers started meanwhile do not inherit these files.
    FILE* arquivo_lista = std::fopen(dir_entrada, "re");
    if (!arquivo_lista) {
        progresso_limpa();
        std::printf(kMsgEntrada, dir_entrada);
        return false;
    }
    FILE* arquivo_saida = std::fopen(dir_saida, "ae");
    if (!arquivo_saida) {
        progresso_limpa();
        std::printf(kMsgSaida, dir_saida);
        std::fclose(arquivo_lista);
        return false;
    }
    // Larger than any line, so each line reaches the file in one write.
    static char buffer_saida[8192];
    std::setvbuf(arquivo_saida, buffer_saida, _IOFBF, sizeof buffer_saida);

    bool completa = true;
    std::string palavra;
    for (int posicao = 1; le_palavra(arquivo_lista, palavra); ++posicao) {
        if (!cabe(palavra)) {
            completa = false;
            break;
        }
        copia(entrada2, palavra);
        if (!junta(dir_entrada2, entrada2)) {
            completa = false;
            break;
        }
        FILE* imagem = std::fopen(dir_entrada2, "re");
        if (!imagem) {
            progresso_limpa();
            std::printf(kMsgEntrada, dir_entrada2);
            completa = false;
            break;
        }
        // A refused image still gets its line: its programs' times show
        // the failure, and 0 stands for facts the reader did not give.
        int32_t altura = 0, largura = 0, objetos = 0;
        const ReadResult lido = read_image(imagem);
        std::fclose(imagem);
        if (lido) {
            altura = height;
            largura = width;
            objetos = numObjects;
            free_image(imgIn);
            imgIn = nullptr;
        } else {
            progresso_limpa();
            std::fprintf(stderr, "labelbench: %s: %s\n", dir_entrada2, lido.reason.c_str());
        }

        embaralha(ordem, std::rand);
        for (int i = 0; i < 6; ++i) {
            const int k = ordem[i];
            char estado[kCaminho + 64];
            std::snprintf(estado, sizeof estado, "pass %d/%d  %s  image %d  %s", passagem_atual, kPassagens,
                          lista, posicao, func[k]);
            progresso_mostra(estado);
            tempos[k] = execute(func[k], entrada2, "", uint64_t(altura) * uint64_t(largura));
        }

        // Six times of at most 317 characters each and four ints.
        char linha[2048];
        int tamanho = 0;
        for (int k = 0; k < 6; ++k)
            tamanho += std::snprintf(linha + tamanho, sizeof linha - size_t(tamanho), "%.6lf,", tempos[k]);
        std::snprintf(linha + tamanho, sizeof linha - size_t(tamanho), "%d,%d,%d,%d\n", altura, largura,
                      objetos, posicao);
        // A line that does not go out whole is taken back, with what stdio
        // still holds of it: the file keeps whole lines only.
        struct stat antes;
        const bool regular = fstat(fileno(arquivo_saida), &antes) == 0 && S_ISREG(antes.st_mode);
        if (std::fputs(linha, arquivo_saida) == EOF || std::fflush(arquivo_saida) != 0) {
            __fpurge(arquivo_saida);
            if (regular && ftruncate(fileno(arquivo_saida), antes.st_size) != 0) {
                // the cut line stays; the message below reports the failure all the same
            }
            progresso_limpa();
            std::printf("Arquivo de saida %s nao pode ser escrito\n\n", dir_saida);
            completa = false;
            break;
        }
    }
    if (completa && std::ferror(arquivo_lista)) {
        progresso_limpa();
        std::printf("Arquivo de entrada %s nao pode ser lido\n\n", dir_entrada);
        completa = false;
    }
    std::fclose(arquivo_lista);
    if (std::fclose(arquivo_saida) != 0 && completa) {
        progresso_limpa();
        std::printf("Arquivo de saida %s nao pode ser escrito\n\n", dir_saida);
        completa = false;
    }
    return completa;
}

namespace {

// A prompt, then one word; false at the end of input.
bool pergunta(const char* texto, std::string& palavra) {
    std::fputs(texto, stdout);
    std::fflush(stdout);
    return le_palavra(stdin, palavra);
}

enum class Leitura { Numero, Palavra, Fim };

Leitura le_opcao(unsigned& opcao) {
    std::fflush(stdout);
    const int lidos = std::scanf("%u", &opcao);
    if (lidos == 1) return Leitura::Numero;
    if (lidos == EOF) return Leitura::Fim;
    std::string ignorada;  // what "%u" could not take is skipped
    return le_palavra(stdin, ignorada) ? Leitura::Palavra : Leitura::Fim;
}

}  // namespace

int main() {
    char nome1[kNome] = "";  // input image (0 to 6) or list (7)
    char nome2[kNome] = "";  // output image (0 to 6) or results file (7)
    std::string palavra1, palavra2;

    if (!prepara_execucoes()) return 1;
    for (int k = 0; k < 6; ++k) ordem[k] = k;
    for (;;) {
        mensagem();
        unsigned opcao = 0;
        switch (le_opcao(opcao)) {
        case Leitura::Fim: return 0;
        case Leitura::Palavra: continue;
        case Leitura::Numero: break;
        }

        if (opcao <= kTodos) {
            if (!pergunta("Digite o nome do arquivo de entrada: ", palavra1)) return 0;
            if (!pergunta("Digite o nome do arquivo de saida: ", palavra2)) return 0;
            std::printf("\n");
            if (!cabe(palavra1) || !cabe(palavra2)) continue;
            copia(nome1, palavra1);
            copia(nome2, palavra2);
            run(nome1, nome2, opcao);
        } else if (opcao == kLista) {
            if (!pergunta("Digite o nome do arquivo a ser lido: ", palavra1)) return 0;
            if (!pergunta("Digite o nome do arquivo cujas respostas serao escritas: ", palavra2)) return 0;
            if (!cabe(palavra1) || !cabe(palavra2)) continue;
            copia(nome1, palavra1);
            copia(nome2, palavra2);
            for (passagem_atual = 1; passagem_atual <= kPassagens; ++passagem_atual)
                if (!ler(nome1, nome2)) break;
            progresso_limpa();
        } else if (opcao == kListasFixas) {
            for (passagem_atual = 1; passagem_atual <= kPassagens; ++passagem_atual) {
                const bool documentos = ler("images/document.txt", "resultadosDoc.txt");
                const bool artificiais = ler("images/artificial256_8192.txt", "resultadosArt.txt");
                if (!documentos && !artificiais) break;
            }
            progresso_limpa();
        } else if (opcao >= kSair && opcao <= kMaiorSair) {
            return 0;
        }
    }
}
