// How GoogleTest compares and shows the outcome of an in-memory conversion:
// the bytes written, whether it failed, and its message.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "memory_conversion.h"

namespace in_memory {

inline bool operator==(const MemoryRun& a, const MemoryRun& b) {
  return a.bytes == b.bytes && a.failed == b.failed && a.miss == b.miss;
}

inline std::ostream& operator<<(std::ostream& os, const MemoryRun& s) {
  return os << (s.failed ? "failed [" + s.miss + "] " : std::string("ok ")) << ::testing::PrintToString(s.bytes);
}

}  // namespace in_memory
