// --check IN: the whole conversion, every worker and rule, with nothing
// written, and where in IN its first problem is.
#pragma once

#include "formats/format.h"

// Reports on standard error, GNU style, `IN:LINE:COLUMN: MESSAGE` for a
// problem in the input, `IN: MESSAGE: REASON` for a system failure, or
// `IN: N entity blocks, M statements, no problem`; returns the exit status.
// `output` holds the format options' settings; without --from
// (`fromGiven`), the encoding the input declares is taken.
int runCheck(const char* input, OutputSettings output, bool fromGiven);
