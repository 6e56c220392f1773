// The run's settings from the environment: the number of conversion workers
// and the piece size.
#pragma once

#include "pipeline.h"

// The most workers a run starts, whatever it is asked for.
constexpr int kMaxTreballadors = 64;
// Unset, the workers are the cores this process may use, up to this many:
// beyond it the reader and the writer, not the conversion, set the pace.
constexpr int kTreballadorsPerDefecte = 8;

// Reads CRMSET2RDF_THREADS and CRMSET2RDF_PIECE; a value that is not a
// positive integer ends the run through `error`.
Configuracio llegirConfiguracio();
