// The output stage: the confirmed output, in input order, written to the
// output file in blocks.
//
// Blocks are written when the next byte does not fit, all but their last
// kRetractionWidth bytes, at the very places where a single converter writing
// into its own block buffer would write them: so a write that fails is met at the same
// point of the output, before or after the same input failure, whatever the
// number of workers. The bytes are written from the conversions' own buffers,
// gathered, never copied.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "config.h"

// Storage for output bytes, never cleared: it is always written before it is
// read.
struct Buffer {
  std::unique_ptr<char[]> p;
  std::size_t mida = 0;
  char* data() { return p.get(); }
  const char* data() const { return p.get(); }
  std::size_t size() const { return mida; }
  void swap(Buffer& o) {
    std::swap(p, o.p);
    std::swap(mida, o.mida);
  }
};

inline Buffer bufferDe(std::size_t mida) { return Buffer{std::unique_ptr<char[]>(new char[mida]), mida}; }

// A part of the output: the first `n` bytes of `v`.
struct Peca {
  Buffer v;
  std::size_t n = 0;
};

struct DestiSortida {
  // Writes all the `n` pieces `p[i]` of `mida[i]` bytes, in order, in one
  // call where the system allows; false with errno set on a failure.
  bool (*escriure)(void* ctx, const char* const* p, const std::size_t* mida, std::size_t n);
  // Closes the output; false with errno set on a failure.
  bool (*tancar)(void* ctx);
  void* ctx;
  std::string nom;  // the path, for messages
};

// The bytes at the end of a conversion's output that a retraction may still
// take back: they are handed over and written only once more output follows.
constexpr std::size_t kRetractionWidth = 3;

struct Escriptor {
  DestiSortida desti;
  std::size_t midaBloc = kDefaultOutputBlock;
  std::deque<Peca> peces;       // held, not yet written
  std::size_t primer = 0;       // bytes of the first piece already written
  std::size_t retingut = 0;     // bytes held
  std::vector<Peca> buides;     // written pieces, for the caller to reuse
  std::vector<char> unio;       // a block of too many pieces, joined for one call
  bool obert = false;
};

void obrirEscriptor(Escriptor& e, const DestiSortida& desti, std::size_t midaBloc = kDefaultOutputBlock);
// Adds a part of the output. A failed write ends the run through `error`, and
// nothing more is written.
void escriure(Escriptor& e, Peca&& p);
// Writes the rest and closes; a failed write ends the run through `error`,
// a failed close too.
void tancarEscriptor(Escriptor& e);
// On the way out after a failure: writes what is held, as it stands.
void abocarPendent(Escriptor& e);
