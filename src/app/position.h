// Line and column of an input offset, for --check: lines from 1, counted by
// LF; columns from 1, in bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

struct LineColumn {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};

// Reads the regular file `f` from `base` up to `base + offset` again and
// counts its line ends; false when a read fails.
bool locateInFile(std::FILE* f, std::uint64_t base, std::uint64_t offset, LineColumn& where);

// The same for input held whole in memory, `size` bytes at `data`; false
// when `offset` lies past them.
bool locateInMemory(const char* data, std::size_t size, std::uint64_t offset, LineColumn& where);

// Input that cannot be read twice (a pipe, a device) is followed as it is
// read: the line ends counted before each block, and a copy of the blocks a
// failure may still be about.
//
// A failure is reported at the first byte of the tag or text it is about, or
// at the end of the input, and the conversion fails at most one tag after
// reading it; the reader reads at most `window` bytes ahead of the
// conversion. The bytes are cut into runs the simple way: a text runs up to
// a '<', a tag up to a '>'. A tag or text as the scanner reads it lies within
// two such runs (a tag whose first byte is not '<' begins inside a text run),
// so a failure lies within the last four runs that start `window` bytes or
// more behind what was read, and only the blocks from there on are kept: the
// read-ahead, plus the few tags and texts being read, which the conversion
// holds in memory too. Small reads are gathered into blocks (of up to
// kGather bytes), so what is kept costs its bytes, whatever the reads.
//
// Nor is all of a long text kept: a tag or text starts after the blanks
// that follow a '>', or at a '<', so in a text run only the bytes up to the
// first one above the space after its start or after a '>' in it can be
// the first byte of one. Of the rest of the run, up to its next '>' or '<',
// the first 4 KiB are kept, so that the blocks of short texts stay whole,
// and the others only counted: a text of any length costs a few KiB.
//
// Before the root nothing is kept: a failure there is at the input's end.
// The record follows the root search as the scanner makes it, tag by tag up
// to each '>', so that it knows where the root's start tag ends, and keeps
// the blocks from there on.
//
// The reader thread adds blocks; the run's thread freezes the record and
// asks. A reader left waiting on a pipe may still add one after the run:
// the lock keeps the two apart, and nothing is added once frozen.
class InputTrail {
 public:
  // Reads smaller than `gather` are gathered into blocks of up to that size;
  // of a text's bytes that no failure can be placed in, the first
  // `keptOfText` are kept all the same.
  explicit InputTrail(std::uint64_t window, std::size_t gather = kGather, std::uint64_t keptOfText = kKeptOfText)
      : window_(window), gather_(gather), keptOfText_(keptOfText) {}
  static constexpr std::size_t kGather = 64 * 1024;
  static constexpr std::uint64_t kKeptOfText = 4096;
  // The next `n` bytes of the input.
  void add(const char* p, std::size_t n);
  // Stops recording; later blocks are ignored.
  void freeze();
  // False when `offset` lies in a block no longer kept.
  bool locate(std::uint64_t offset, LineColumn& where);

 private:
  struct Block {
    std::uint64_t start;      // its first byte's offset
    std::uint64_t lineEnds;   // line ends before it
    std::uint64_t lineStart;  // where the line holding its first byte starts
    std::string bytes;
  };
  void findRuns(std::uint64_t upTo);
  // Keeps the `n` bytes at `p`, the next ones read, that a failure may be
  // placed in, and counts the line ends of all of them.
  void keep(const char* p, std::size_t n);
  void keepBlock(const char* p, std::size_t n);
  // Follows the root search through `n` bytes at `p`, the next ones read;
  // the index just past the root's start tag when it ends among them, else n.
  std::size_t findRoot(const char* p, std::size_t n);

  std::mutex m_;
  const std::uint64_t window_;
  const std::size_t gather_;
  const std::uint64_t keptOfText_;
  bool frozen_ = false;
  std::deque<Block> kept_;
  std::vector<std::string> spare_;  // storage of dropped blocks, for reuse
  std::uint64_t read_ = 0;          // bytes added
  std::uint64_t lineEnds_ = 0;      // line ends in them
  std::uint64_t lineStart_ = 0;     // where the last line starts
  // The runs found up to `scanned_`: the starts of the last six (four and a
  // margin), oldest first, and whether the last one is a tag.
  static constexpr int kRuns = 6;
  std::uint64_t scanned_ = 0;
  std::uint64_t runStarts_[kRuns] = {};
  int runs_ = 0;
  bool inTag_ = false;
  // The root search: where in a tag before the root the bytes are, as far
  // as they can still make it the root's start tag.
  enum class Search { Lead, LeadCr, Name, Blanks, BlanksCr, Slash, RootAtEnd, Other, Found };
  Search search_ = Search::Lead;
  int nameMatched_ = 0;  // bytes of "CRMset" matched in the Name state
  // What keep() has seen: inside a tag run; in a text run, whether a byte
  // above the space came after its start or its last '>'.
  bool keepInTag_ = false;
  bool textBegun_ = false;
  std::uint64_t skippedRun_ = 0;  // bytes of the text run seen since textBegun_
};
