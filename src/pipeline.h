// The conversion pipeline: one reader, conversion workers, and the writer on
// the calling thread.
//
// The input is cut into pieces, each starting at an entity block's start tag.
// A worker converts a piece speculatively from the state of the tag loop
// right after the root's start tag. The first piece is converted from the
// start of the input and is confirmed; a piece is confirmed when the
// conversion before it, in that very state and with nothing but blanks in
// between, arrives at its start. A conversion that arrives there in any other
// state goes on through the piece, which is thrown away. Only confirmed output
// is written, and only a confirmed failure is reported, so the output, the
// message and the status are those of one conversion over the whole input.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "error.h"
#include "format.h"
#include "reader.h"
#include "writer.h"

struct Configuracio {
  int treballadors = 1;                        // conversion workers; 1: no pieces
  std::size_t midaTros = 512 * 1024;           // nominal piece size
  std::size_t midaBlocEntrada = kMidaBlocEntrada;
  std::size_t midaBlocSortida = kMidaBlocSortida;
  std::size_t midaFragments = 64 * 1024;       // a conversion's output buffer
  OutputSettings output;                       // the format and the input's encoding
};

// One piece of the input, from an entity block's start tag to the next
// piece's start, and what its conversion gave.
struct Tros {
  enum Estat { Pendent, EnCua, Convertint, Fet };
  enum Final { AlLimit, FiDocument, Fallat };

  std::uint64_t inici = 0;
  std::shared_ptr<Bloc> bloc;     // the block holding `inici`
  std::shared_ptr<Tros> seguent;  // the piece after, once its start is found
  bool primer = false;            // starts at byte 0: the whole document start
  Estat estat = Pendent;          // Pendent until its end is known
  bool viu = false;               // confirmed: its output is the document's
  bool descartat = false;         // a conversion before it went through it

  std::deque<Peca> sortida;       // output handed over, not yet written
  std::size_t bytesSortida = 0;
  Final final = AlLimit;
  std::string miss;               // the failure's report
  std::uint64_t posicio = kSensePosicio;  // and where in the input
  std::uint64_t entitats = 0;     // what its conversion counted
  std::uint64_t enunciats = 0;
  std::shared_ptr<Tros> despres;  // for AlLimit: the piece whose start it ended at
};

// Input blocks' storage, reused as soon as a block is released: the most
// recently released first, which is the likeliest to be still in the cache
// that the next read copies into. Declared first in the pipeline, released
// last.
struct MagatzemBlocs {
  std::mutex m;  // taken with or without the pipeline's lock, never the other way round
  std::vector<std::unique_ptr<char[]>> lliures;
  std::size_t mida = 0;  // bytes of each, margin included
  std::size_t maxLliures = 0;
};

struct Canal {
  MagatzemBlocs magatzem;
  Configuracio cfg;
  FontEntrada font;
  bool directe = false;  // each conversion reads its own bytes at offsets

  // Each wait has its own condition and is signalled only while someone
  // waits on it: with more threads than cores, every needless wake-up costs a
  // switch.
  std::mutex m;
  std::condition_variable perDades;      // more input
  int esperantDades = 0;
  std::condition_variable perDecisio;    // a piece confirmed or thrown away
  std::condition_variable perSortida;    // the confirmed output was taken
  bool esperantSortida = false;
  std::condition_variable perTreballar;  // a piece queued
  std::condition_variable perCoordinar;  // output handed over, a piece done
  const Tros* esperaCoordinador = nullptr;
  std::condition_variable perLlegir;     // room to read ahead
  bool lectorEsperant = false;     // some reader waits
  std::uint64_t despertarLector = 0;  // until posicioViva + avancMax reaches this

  // Input, under `m`.
  std::uint64_t llegit = 0;       // bytes read
  std::uint64_t publicat = 0;     // bytes conversions may see: a start tag is seen only after it is cut at
  bool fi = false;                // the input ended at `llegit`
  int errLectura = 0;             // and this failure ended it
  bool senseMemoria = false;      // or no block could be had
  std::uint64_t posicioViva = 0;  // where the confirmed conversion reads
  std::uint64_t avancMax = 0;     // how far the reader may read ahead of it

  // Pieces, under `m`.
  std::shared_ptr<Tros> primerTros;
  std::shared_ptr<Tros> darrerTros;
  std::deque<std::shared_ptr<Tros>> cua;
  int trossosOberts = 0;          // registered and neither confirmed nor thrown away
  int maxTrossos = 0;
  bool aturar = false;
  bool lectorAcabat = false;

  std::vector<Buffer> buffersLliures;  // output buffers to reuse
};

struct Resultat {
  bool fallat = false;
  std::string miss;  // the report when it failed
  std::uint64_t posicio = kSensePosicio;  // where in the input, when it failed
  // What a complete run converted: entity blocks and the statements (triples)
  // the output states.
  std::uint64_t entitats = 0;
  std::uint64_t enunciats = 0;
};

// Converts the whole input through the open writer `w`, which the caller
// closes after a complete run; after a failure what it holds has been written.
// Never exits: the caller reports a failure.
Resultat executarConversio(const Configuracio& cfg, const FontEntrada& font, Escriptor& w);
