// A large export (or one that outgrew the small form): converted on the
// calling thread through the pipeline and all its workers, its output
// written as it comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/collection_state.h"

// True when converted; else `report` is the failure's line.
bool convertLarge(Collection& c, std::size_t i, std::string& report, std::uint64_t& entities,
                  std::uint64_t& statements);
