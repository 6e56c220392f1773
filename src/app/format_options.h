// The output format's options, --to, --base, --from, --lang,
// --blank-prefix and --graph, made into the run's settings.
#pragma once

#include "app/declaration.h"
#include "formats/format.h"
#include "app/input_file.h"
#include "base/input_source.h"

// The settings that `to`, `base`, `from`, `blankPrefix`, `lang` and `graph`
// (null when not given) ask for, for the input `inputName` ("-" is standard
// input). A value that is not known, a base or graph that is no absolute
// IRI, a graph for a format without graphs, a blank node prefix or language
// tag of other characters ends the run through `error`: before anything is
// opened. Without `graph`, the graph of N-Quads and TriG is the input's
// file: IRI, and the current folder's for standard input, as the default
// base is: each input of a run may have its own.
OutputSettings formatSettings(const char* to, const char* base, const char* from, const char* inputName,
                              const char* blankPrefix, const char* lang, const char* graph = nullptr);

// Without --blank-prefix, the blank node labels' first part for the triple
// formats: a hash of the open input's identity. A regular file named by
// its path gives the same hash as long as its path as given, device, file
// number, size and modification time stay; standard input and anything not
// a regular file give one of this run only.
void labelBlankNodes(OutputSettings& s, const InputFile& in);

// The input to convert from: without --from, the encoding the input's XML
// declaration names, when it names one, becomes the settings' (its first
// bytes are read ahead into `h`, which must outlive the run).
InputSource withDeclaredEncoding(const InputSource& in, bool fromGiven, OutputSettings& s, HeadedInput& h);
