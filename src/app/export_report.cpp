#include "app/export_report.h"

#include <algorithm>
#include <cstdio>

#include "app/position.h"
#include "pipeline/pipeline.h"

std::uint64_t readAhead(const Settings& cfg) {
  // All the input storage it may hold, with two blocks to spare.
  return saturatingAdd(memoryLimits(cfg, false).inputStore, saturatingMul(2, cfg.inputBlock));
}

namespace {

std::string counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string describeFailure(const std::string& name, const Failure& f, InputFile* in, const char* data,
                            std::size_t size) {
  std::size_t eol = f.miss.find('\n');
  std::string message = f.miss.substr(0, eol);
  LineColumn where;
  bool located = false;
  if (f.position != kNoPosition && f.position != kOutOfMemory) {
    if (data) located = locateInMemory(data, size, f.position, where);
    else if (in)
      located = in->regular ? locateInFile(in->f, in->base, f.position, where)
                            : in->trail && in->trail->locate(f.position, where);
  }
  if (located)
    return name + ":" + std::to_string(where.line) + ":" + std::to_string(where.column) + ": " + message + "\n";
  std::string reason;
  if (eol != std::string::npos && f.miss.compare(eol + 1, 2, ": ") == 0) {
    std::size_t end = f.miss.find('\n', eol + 1);
    reason = f.miss.substr(eol + 1, end == std::string::npos ? std::string::npos : end - eol - 1);
  }
  return name + ": " + message + reason + "\n";
}

std::string checkedLine(const std::string& name, std::uint64_t entities, std::uint64_t statements) {
  return name + ": " + counted(entities, "entity block", "entity blocks") + ", " +
         counted(statements, "statement", "statements") + ", no problem\n";
}

std::string shownName(const std::string& name) {
  std::string out;
  std::size_t at = 0;
  while (at < name.size()) {
    // In pieces appendQuoted takes whole, none ending inside a character.
    std::size_t end = std::min(name.size(), at + kQuotedBytes);
    for (int back = 0; back < 3 && end < name.size() && end > at + 1 &&
                       (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80;
         back++)
      end--;
    appendQuoted(out, name.data() + at, end - at, true);
    at = end;
  }
  return out;
}

std::string summaryLine(std::uint64_t converted, std::uint64_t failed) {
  return counted(converted, "export", "exports") + " converted, " + std::to_string(failed) + " failed\n";
}

bool say(const std::string& line) {
  bool whole = std::fwrite(line.data(), 1, line.size(), stderr) == line.size();
  return std::fflush(stderr) == 0 && whole;
}
