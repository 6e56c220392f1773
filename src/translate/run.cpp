/*
 * Steps over a leading UTF-8 mark, fetching input first when none is left.
 */
#include "translate/run.h"

#include <cstring>

void skipByteOrderMark(InputView& fIn) {
  if (fIn.pos == fIn.len && !fetchMore(fIn)) return;
  if (fIn.len - fIn.pos >= 3 && std::memcmp(fIn.buf + fIn.pos, "\xEF\xBB\xBF", 3) == 0) fIn.pos += 3;
}
