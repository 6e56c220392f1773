// A small export: read whole into memory and converted there on a pool
// thread, its output gathered, then written where the run puts it.
#pragma once

#include <cstddef>
#include <string>

#include "app/collection_state.h"
#include "pipeline/export_pool.h"

// On a pool thread (ExportJob::convertSmall); `ctx` is the Collection.
void convertSmall(void* ctx, std::size_t i, FinishedExport& out);
// Writes a small export's gathered output where the mode puts it; false
// with `report` set when its own output (-d) cannot be made.
bool writeSmall(Collection& c, const Export& e, FinishedExport& done, std::string& report);
