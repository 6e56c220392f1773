// Ends a conversion, or the run, on any failure.
#pragma once

#include <string>

// What a failure reports: the whole text for standard error.
struct Fallada {
  std::string miss;
};

// The report made of `miss` and, when `sistema` is non-zero, ": ", the
// system's description of the last failed call and a line end.
Fallada fallada(const char* miss, int sistema);

// Ends the conversion with that report: the conversion's caller decides
// whether and when it is reported (a speculative piece's failure may never be).
[[noreturn]] void error(const char* miss, int sistema);
[[noreturn]] inline void error(const std::string& miss, int sistema) { error(miss.c_str(), sistema); }

// Writes a failure's report to standard error and waits for a key on an
// interactive console. The caller then exits with status 1.
void informar(const Fallada& f);
