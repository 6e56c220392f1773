// crmset2rdf IN OUT: converts a CRMset document into RDF/XML.

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "config.h"
#include "error.h"
#include "pipeline.h"
#include "platform.h"
#include "writer.h"

namespace {

struct FitxerEntrada {
  std::FILE* f;
  bool regular;
};

long llegirFitxer(void* ctx, char* buf, std::size_t n, std::uint64_t offset) {
  FitxerEntrada* e = static_cast<FitxerEntrada*>(ctx);
  return llegirDe(e->f, e->regular, buf, n, offset);
}

bool escriureFitxer(void* ctx, const char* const* p, const std::size_t* mida, std::size_t n) {
  return escriureA(static_cast<std::FILE*>(ctx), p, mida, n);
}

bool tancarFitxer(void* ctx) { return std::fclose(static_cast<std::FILE*>(ctx)) == 0; }

int executar(int argc, char** argv) {
  if (argc != 3) error(std::string("Utilitzacio: ") + (argc > 0 ? argv[0] : "") + " fileIn fileOut\n", 0);
  Configuracio cfg = llegirConfiguracio();

  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) error(std::string("Error in opening input file ") + argv[1] + "\n", 1);
  std::setvbuf(in, nullptr, _IONBF, 0);  // the reader reads whole blocks itself
  FitxerEntrada entrada{in, esFitxerRegular(in)};

  // Opening the output truncates it: never when it is the input itself.
  if (mateixFitxer(in, argv[2]))
    error(std::string("Input and output are the same file ") + argv[2] + "\n", 0);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) error(std::string("Error in opening output file ") + argv[2] + "\n", 1);
  std::setvbuf(out, nullptr, _IONBF, 0);  // the writer writes whole blocks itself

  FontEntrada font{llegirFitxer, &entrada, argv[1], !entrada.regular};
  Escriptor w;
  obrirEscriptor(w, DestiSortida{escriureFitxer, tancarFitxer, out, argv[2]}, cfg.outputBlock);
  Resultat r = executarConversio(cfg, font, w);
  if (r.fallat) throw Fallada{r.miss};

  // A reader still waiting on a pipe keeps its end open until the exit.
  if (!font.mayBlock) std::fclose(in);
  tancarEscriptor(w);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  prepararConsola();
  try {
    int status = executar(argc, argv);
    std::fflush(stdout);
    std::exit(status);
  } catch (const Fallada& f) {
    informar(f);
  } catch (const std::bad_alloc&) {
    informar(Fallada{"Not enough memory\n"});
  }
  std::exit(1);
}
