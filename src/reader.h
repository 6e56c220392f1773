// The input stage: the input cut into pieces that several conversions can
// take on at once, and, for a pipe or a single worker, read ahead in blocks
// by a reader thread.
//
// A block is filled before it is published, so its bytes never change while
// a conversion looks at them; the 16 bytes after its last byte are zero and
// never written, for the scanner's 16-byte loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

struct Canal;

struct FontEntrada {
  // Reads up to `n` bytes into `buf`, at `offset` when the input can be read
  // at offsets; the count, 0 at the end, -1 with errno set on a failure.
  long (*llegir)(void* ctx, char* buf, std::size_t n, std::uint64_t offset);
  void* ctx;
  std::string nom;     // the path, for messages
  bool potBlocar;      // a read may wait for ever (a pipe): the reader is then not waited for at the end
};

constexpr std::size_t kMargeBloc = 16;
constexpr std::size_t kMidaBlocEntrada = 256 * 1024;

struct Bloc {
  std::unique_ptr<char[]> dades;  // omplert bytes, then kMargeBloc zero bytes
  std::uint64_t inici = 0;        // the offset of its first byte in the input
  std::size_t omplert = 0;
  std::shared_ptr<Bloc> seguent;  // the block after, once read; under the pipeline's lock
};

// An empty block at `inici`, the first of the chain.
std::shared_ptr<Bloc> blocBuit(std::uint64_t inici);

// Finds the pieces' starts: an entity block's start tag at or after the
// nominal cut, which is one piece size after the last start. A start tag may
// straddle two blocks, so the last bytes seen are kept.
struct Tallador {
  std::uint64_t cercaDes = 0;  // the nominal cut
  std::size_t midaTros = 0;
  char cua[11] = {};           // the last bytes before the new block
  std::size_t nCua = 0;
};

// The reader thread's own state; what it publishes goes under the
// pipeline's lock.
struct Lectura {
  Canal* canal = nullptr;
  Tallador tall;
  bool tallant = false;
  std::shared_ptr<Bloc> darrer;                  // the last block published
  std::deque<std::shared_ptr<Bloc>> recents;     // enough to hold a start tag that straddles them
  std::size_t bytesRecents = 0;
};

// A reader thread's body: reads blocks until the input ends or the pipeline
// stops, publishing each and the pieces' starts found in it.
void llegirEntrada(Lectura& lr);

// With a file read at offsets and several workers: each conversion reads
// its own bytes, into a buffer of its own that stays in its core's cache,
// and this thread's body only finds the pieces' starts.
void tallarDirecte(Canal& c);

// Entity blocks start with this tag: the pieces are cut right before one.
constexpr char kIniciEntitat[] = "<CRM_Entity>";
constexpr std::size_t kMidaIniciEntitat = sizeof kIniciEntitat - 1;
