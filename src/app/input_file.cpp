#include "app/input_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/platform.h"
#include "app/position.h"

namespace {

long readInput(void* ctx, char* buf, std::size_t n, std::uint64_t offset) {
  InputFile& in = *static_cast<InputFile*>(ctx);
  long k = readFrom(in.f, in.regular, buf, n, in.base + offset);
  if (k > 0 && in.trail) in.trail->add(buf, static_cast<std::size_t>(k));
  return k;
}

InputFile theInput;  // nothing to destroy at the exit

}  // namespace

bool isStandardStream(const char* name) { return std::strcmp(name, "-") == 0; }

InputFile& openInput(const char* name) {
  std::FILE* f = isStandardStream(name) ? stdin : std::fopen(name, "rb");
  if (!f) error(std::string("Error in opening input file ") + name + "\n", 1);
  if (f != stdin) std::setvbuf(f, nullptr, _IONBF, 0);  // the reader reads whole blocks itself
  if (int err = knownReadFailure(f)) {
    errno = err;
    error(std::string("Error reading input file ") + name + "\n", 1);
  }
  InputFile& in = theInput;
  in.f = f;
  in.name = name;
  in.regular = isRegularFile(f);
  if (!in.regular) widenPipeBuffer(f);
  // A file on standard input is read from where the caller left it.
  if (f == stdin && in.regular) in.base = currentOffset(f);
  return in;
}

InputSource inputSource(InputFile& in) { return InputSource{readInput, &in, in.name, !in.regular}; }
