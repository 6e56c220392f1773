#include "app/joined_output.h"

#include <string>

#include "app/input_file.h"
#include "base/error.h"
#include "pipeline/writer.h"

void openJoined(JoinedOutput& j) {
  if (j.opened) return;
  if (isStandardStream(j.name) || namesStandardOutput(j.name)) {
    j.file.f = stdout;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    if (!openOutput(j.file, j.name)) {
      j.writeFailed = true;  // no export can be written: the run ends
      error(std::string("Error in opening output file ") + j.name + "\n", 1);
    }
    std::setvbuf(j.file.f, nullptr, _IONBF, 0);
    j.seekable = j.file.replaces;
  }
  j.opened = true;
}

void writeJoined(JoinedOutput& j, const char* const* p, const std::size_t* sizes, std::size_t n) {
  openJoined(j);
  if (!writeParts(j.file.f, p, sizes, n)) {
    j.writeFailed = true;
    error(std::string("Error writing output file ") + j.name + "\n", 1);
  }
  for (std::size_t i = 0; i < n; i++) j.bytes += sizes[i];
}

void flushJoined(JoinedOutput& j) {
  if (j.gathered.empty()) return;
  std::vector<const char*> p;
  std::vector<std::size_t> sizes;
  for (const OutputPart& part : j.gathered) {
    p.push_back(part.buf.data());
    sizes.push_back(part.n);
  }
  writeJoined(j, p.data(), sizes.data(), p.size());
  j.gathered.clear();
  j.gatheredBytes = 0;
}

// Copies the spooled export to the joined output.
void copySpool(JoinedOutput& j, std::FILE* spool) {
  std::vector<char> buf(256 * 1024);
  std::uint64_t at = 0;
  for (;;) {
    long k = readFrom(spool, true, buf.data(), buf.size(), at);
    if (k < 0) error("Error reading a temporary file\n", 1);
    if (k == 0) return;
    const char* p = buf.data();
    std::size_t n = static_cast<std::size_t>(k);
    writeJoined(j, &p, &n, 1);
    at += n;
  }
}

void writeGathered(std::FILE* f, const GatheredOutput& g, bool& ok) {
  std::vector<const char*> p;
  std::vector<std::size_t> sizes;
  for (const OutputPart& part : g.parts) {
    p.push_back(part.buf.data());
    sizes.push_back(part.n);
  }
  ok = writeParts(f, p.data(), sizes.data(), p.size());
}
