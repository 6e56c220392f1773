// The output stage: the confirmed output, in input order, written to the
// output file in blocks.
//
// Blocks are written when the next byte does not fit, all but their last
// three bytes, at the very places where a single converter writing its own
// fragments would write them: so a write that fails is met at the same point
// of the output, before or after the same input failure, whatever the number
// of workers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct DestiSortida {
  // Writes `n` bytes; false with errno set on a failure.
  bool (*escriure)(void* ctx, const char* p, std::size_t n);
  // Closes the output; false with errno set on a failure.
  bool (*tancar)(void* ctx);
  void* ctx;
  std::string nom;  // the path, for messages
};

constexpr std::size_t kMidaBlocSortida = 256 * 1024;

struct Escriptor {
  DestiSortida desti;
  std::vector<char> buf;
  std::size_t len = 0;
  bool obert = false;
};

void obrirEscriptor(Escriptor& e, const DestiSortida& desti, std::size_t midaBloc = kMidaBlocSortida);
// Adds bytes of output. A failed write ends the run through `error`, and
// nothing more is written.
void escriure(Escriptor& e, const char* p, std::size_t n);
// Writes the rest and closes; a failed write ends the run through `error`,
// a failed close too.
void tancarEscriptor(Escriptor& e);
// On the way out after a failure: writes what is held, as it stands.
void abocarPendent(Escriptor& e);
