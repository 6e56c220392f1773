// crmset2rdf IN OUT: converts a CRMset document into RDF/XML.

#include <cstdio>
#include <new>
#include <string>

#include "error.h"
#include "platform.h"
#include "run.h"
#include "scanner.h"
#include "translator.h"

[[noreturn]] static void senseMemoria() { error("Not enough memory\n", 0); }

int main(int argc, char** argv) {
  prepararConsola();
  std::set_new_handler(senseMemoria);
  if (argc != 3) error(std::string("Utilitzacio: ") + (argc > 0 ? argv[0] : "") + " fileIn fileOut\n", 0);
  inicialitzarPila();

  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) error(std::string("Error in opening input file ") + argv[1] + "\n", 1);
  obrirEntrada(in, argv[1]);

  // Opening the output truncates it: never when it is the input itself.
  if (mateixFitxer(in, argv[2]))
    error(std::string("Input and output are the same file ") + argv[2] + "\n", 0);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) error(std::string("Error in opening output file ") + argv[2] + "\n", 1);
  obrirSortida(out, argv[2]);

  convertir();

  tancarEntrada();
  if (!tancarSortida()) error(std::string("Error closing output file ") + argv[2] + "\n", 1);
  return 0;
}
