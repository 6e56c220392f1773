// Ends a conversion, or the run, on any failure.
#pragma once

#include <cstdint>
#include <string>

// A failure that has no place in the input (a system call, memory).
constexpr std::uint64_t kSensePosicio = UINT64_MAX;

// What a failure reports: the whole text for standard error.
struct Fallada {
  std::string miss;
  // The absolute input offset of the first byte of the tag or text the
  // message is about; the end of the input for an unexpected end.
  std::uint64_t posicio = kSensePosicio;
};

// The report made of `miss` and, when `sistema` is non-zero, ": ", the
// system's description of the last failed call and a line end.
Fallada fallada(const char* miss, int sistema);

// Ends the conversion with that report: the conversion's caller decides
// whether and when it is reported (a speculative piece's failure may never be).
[[noreturn]] void error(const char* miss, int sistema);
[[noreturn]] inline void error(const std::string& miss, int sistema) { error(miss.c_str(), sistema); }
// The same for a failure about the input at offset `posicio`.
[[noreturn]] void errorA(const std::string& miss, std::uint64_t posicio);

// Writes a failure's report to standard error and waits for a key on an
// interactive console. The caller then exits with status 1.
void informar(const Fallada& f);
