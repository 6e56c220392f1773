// The output format's options, --to, --base and --from, made into the run's
// settings.
#pragma once

#include "declaration.h"
#include "format.h"
#include "reader.h"

// The settings that `to`, `base` and `from` (null when not given) ask for,
// for the input `inputName` ("-" is standard input). A value that is not
// known, or a base that is no absolute IRI, ends the run through `error`:
// before anything is opened.
OutputSettings formatSettings(const char* to, const char* base, const char* from, const char* inputName);

// The input to convert from: without --from, the encoding the input's XML
// declaration names, when it names one, becomes the settings' (its first
// bytes are read ahead into `h`, which must outlive the run).
FontEntrada withDeclaredEncoding(const FontEntrada& in, bool fromGiven, OutputSettings& s, HeadedInput& h);
