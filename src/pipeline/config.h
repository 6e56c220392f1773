// The run's settings: the number of conversion workers, the piece size and
// the sizes of the buffers, with their defaults in one place, and how they are
// read from the environment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/block_classes.h"
#include "formats/format.h"

// Input blocks: the read size of the reader thread and of each worker.
constexpr std::size_t kDefaultInputBlock = 256 * 1024;
// Output blocks: the writer writes the output in blocks of this size.
constexpr std::size_t kDefaultOutputBlock = 256 * 1024;
// A conversion's output buffer, handed over to the writer whenever it fills.
constexpr std::size_t kDefaultFragmentBuffer = 64 * 1024;
// The nominal piece size, and the largest that is taken: beyond it a piece
// only adds memory (the read-ahead window is a few pieces), not speed.
constexpr std::size_t kDefaultPieceSize = 512 * 1024;
constexpr std::size_t kMaxPieceSize = std::size_t{1} << 30;

// The most workers a run starts, whatever it is asked for.
constexpr int kMaxWorkers = 64;
// Unset, the workers are the cores this process may use, up to this many:
// beyond it the reader and the writer, not the conversion, set the pace.
constexpr int kDefaultMaxWorkers = 8;

struct Settings {
  int workers = 1;                                   // conversion workers; 1: no pieces
  std::size_t pieceSize = kDefaultPieceSize;         // nominal piece size
  std::size_t inputBlock = kDefaultInputBlock;
  std::size_t outputBlock = kDefaultOutputBlock;
  std::size_t fragmentBuffer = kDefaultFragmentBuffer;
  OutputSettings output;                             // the format and the input's encoding
  // The form of the input blocks' classification: the best this processor
  // runs, or the one CRMSET2RDF_SIMD names where it runs. The output never
  // depends on it.
  SimdForm simd = SimdForm::Scalar;
  // Whether the tag loop's fast path takes the commonest RDF/XML elements:
  // CRMSET2RDF_FAST=1 or 0, unset with any form of the classification but
  // the plain one. The output never depends on it.
  bool fastPath = true;
};

// Reads CRMSET2RDF_THREADS and CRMSET2RDF_PIECE; a value that is not a
// positive integer, or does not fit in 64 bits, ends the run through `error`.
// Reads CRMSET2RDF_SIMD, which must name a form: avx2, sse2 or scalar, and
// CRMSET2RDF_FAST, 0 or 1.
Settings readSettings();

// a + b and a * b, or SIZE_MAX / UINT64_MAX when they do not fit: every size
// computed from the settings saturates instead of wrapping around.
inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
inline std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}
