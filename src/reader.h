// The input stage: the input read in blocks by one reader thread, and cut
// into pieces that several conversions can take on at once.
//
// A block is written by one read and published whole, so its bytes never
// change while a conversion looks at them; the 16 bytes after its last byte
// are zero and never written, for the scanner's 16-byte loads.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The reader thread's body: reads the input to its end or until the pipeline
// stops, publishing each block and the pieces' starts found in it.
void llegirEntrada(Canal& c);

// Entity blocks start with this tag: the pieces are cut right before one.
constexpr char kIniciEntitat[] = "<CRM_Entity>";
constexpr std::size_t kMidaIniciEntitat = sizeof kIniciEntitat - 1;
