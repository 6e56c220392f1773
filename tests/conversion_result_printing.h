// How GoogleTest compares and shows the outcome of an in-memory conversion:
// the bytes written, whether it failed, and its message.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "memory_conversion.h"

namespace memoria {

inline bool operator==(const Resultat& a, const Resultat& b) {
  return a.bytes == b.bytes && a.fallat == b.fallat && a.miss == b.miss;
}

inline std::ostream& operator<<(std::ostream& os, const Resultat& s) {
  return os << (s.fallat ? "failed [" + s.miss + "] " : std::string("ok ")) << ::testing::PrintToString(s.bytes);
}

}  // namespace memoria
