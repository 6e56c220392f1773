// What a run over many inputs tells on standard error: a line for each
// export that failed (or, in a check, for each one), and the count at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "app/input_file.h"
#include "pipeline/config.h"

// How far the pipeline's reader may read ahead of the confirmed conversion,
// which is how much of an input that cannot be read again must be followed
// for a failure's place to be found.
std::uint64_t readAhead(const Settings& cfg);

// The failure's line: `IN:LINE:COLUMN: MESSAGE` where the input is known,
// `IN: MESSAGE: REASON` for a system failure (the reason `makeFailure` put on
// the line after). The place is looked for in the open input `in`, or in
// the `size` bytes at `data` when they are given.
std::string describeFailure(const std::string& name, const Failure& f, InputFile* in, const char* data = nullptr,
                            std::size_t size = 0);

// `IN: N entity blocks, M statements, no problem`, each count with its noun
// in the singular for 1.
std::string checkedLine(const std::string& name, std::uint64_t entities, std::uint64_t statements);

// A file name as a line on standard error shows it: its control bytes as
// \\xHH (appendQuoted, whole however long), so that the line stays one line
// and a terminal takes nothing in it for a command.
std::string shownName(const std::string& name);

// `N exports converted, M failed`.
std::string summaryLine(std::uint64_t converted, std::uint64_t failed);

// Writes `line` to standard error in one write, so that lines never
// interleave; false when it could not be written whole.
bool say(const std::string& line);
