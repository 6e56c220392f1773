// Ends a conversion, or the run, on any failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A failure that has no place in the input (a system call, memory).
constexpr std::uint64_t kNoPosition = UINT64_MAX;
// The place of a failure for want of memory, whose message is left empty:
// building a text then may fail again, so it is reported from
// `kNotEnoughMemory`, which is there from the start.
constexpr std::uint64_t kOutOfMemory = UINT64_MAX - 1;
extern const char kNotEnoughMemory[];
// The report of memory that runs out where no thread can carry on
// (`quitForWantOfMemory`): `kNotEnoughMemory` unless set to a text that
// lasts until the exit.
extern const char* lastMemoryReport;
// Ends the process at once with that report and status 1 (see `quitWith`).
[[noreturn]] void quitForWantOfMemory();

// What a failure reports: the whole text for standard error.
struct Failure {
  std::string miss;
  // The absolute input offset of the first byte of the tag or text the
  // message is about; the end of the input for an unexpected end.
  std::uint64_t position = kNoPosition;
};

// The report made of `miss` and, when `sistema` is non-zero, ": ", the
// system's description of the last failed call and a line end.
Failure makeFailure(const char* miss, int sistema);

// Ends the conversion with that report: the conversion's caller decides
// whether and when it is reported (a speculative piece's failure may never be).
[[noreturn]] void error(const char* miss, int sistema);
[[noreturn]] inline void error(const std::string& miss, int sistema) { error(miss.c_str(), sistema); }
// The same for a failure about the input at offset `position`.
[[noreturn]] void errorAt(const std::string& miss, std::uint64_t position);

// A failure for want of memory, which allocates nothing.
inline Failure outOfMemory() { return Failure{std::string(), kOutOfMemory}; }

// The longest text of the input a message quotes; a longer one is cut there
// and followed by "...".
constexpr std::size_t kQuotedBytes = 1023;

// Appends the input's text `p`, `n` bytes, to the message `out` in a form safe
// for a terminal: a control byte (below 0x20, DEL, 0x80 to 0x9F) is written
// as \xNN with two lowercase hex digits. In a `utf8` text the C1 controls
// are the characters U+0080 to U+009F, whose two bytes are both written so,
// and the bytes of other characters are kept; a text cut short ends on a
// character's boundary there.
void appendQuoted(std::string& out, const char* p, std::size_t n, bool utf8);

// Writes a failure's report to standard error and waits for a key on an
// interactive console. The caller then exits with status 1.
void report(const Failure& f);
