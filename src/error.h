// Ends the run on any failure.
#pragma once

#include <string>

// Writes `miss` to standard error; when `sistema` is non-zero, follows it with
// ": ", the system's description of the last failed call and a line end. Then
// keeps what was written to the output, waits for a key on an interactive
// console and exits with status 1.
[[noreturn]] void error(const char* miss, int sistema);
[[noreturn]] inline void error(const std::string& miss, int sistema) { error(miss.c_str(), sistema); }
