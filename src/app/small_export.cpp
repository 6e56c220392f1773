/*
 * Converts one small export entirely in memory, then delivers the result in a separate step.
 * `convertSmall` leaves one of three outcomes in the FinishedExport: gathered output with its
 * counts, a failure with its report, or `needsPipeline` when input or output proves too large.
 * `writeSmall` then drops, queues or writes the gathered parts, depending on the mode.
 */
#include "app/small_export.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "app/declaration.h"
#include "app/export_report.h"
#include "app/position.h"
#include "base/error.h"
#include "base/platform.h"
#include "pipeline/whole_conversion.h"
#include "pipeline/writer.h"

namespace {

// A whole input in memory, read as a file is.
struct MemoryInput {
  const char* data;
  std::size_t size;
};

long readMemory(void* ctx, char* buf, std::size_t n, std::uint64_t offset) {
  const MemoryInput& m = *static_cast<const MemoryInput*>(ctx);
  // The end is tested first, as the subtraction would wrap past it. With 10 bytes held, asking for
  // 8 at offset 6 gives 4, and at offset 10 gives 0, the end of input.
  std::size_t k = offset >= m.size ? 0 : std::min<std::size_t>(n, m.size - static_cast<std::size_t>(offset));
  if (k) std::memcpy(buf, m.data + offset, k);
  return static_cast<long>(k);
}

}  // namespace

// On a pool thread: the whole input read into memory and converted there.
void convertSmall(void* ctx, std::size_t i, FinishedExport& out) {
  const Collection& c = *static_cast<Collection*>(ctx);
  const Export& e = c.exports[i];
  InputFile in;
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  try {
    // A copy, as the output settings are changed for this export alone.
    Settings cfg = c.cfg;
    cfg.output = settingsFor(c, i);
    openExport(c, e, in);
    labelBlankNodes(cfg.output, in);
    // One byte more than a small input may have tells one that grew.
    std::size_t room = static_cast<std::size_t>(c.smallLimit) + 1;
    data.reset(new char[room + kWholeMargin]);
    for (;;) {
      long k = readFrom(in.f, true, data.get() + size, room - size, size);
      if (k < 0) error("Error reading input file " + e.shown + "\n", 1);
      if (k == 0) break;
      size += static_cast<std::size_t>(k);
      // With a limit of 100, `room` is 101: an input of 100 bytes ends on a read of 0, while a
      // 101st byte fills the room and leaves the export to the pipeline.
      if (size == room) {
        out.needsPipeline = true;
        closeExport(in);
        return;
      }
    }
    closeExport(in);
    // The array comes uninitialized, so the margin past the input is zeroed before the conversion.
    std::memset(data.get() + size, 0, kWholeMargin);
    MemoryInput memory{data.get(), size};
    HeadedInput head;
    withDeclaredEncoding(InputSource{readMemory, &memory, e.shown, false}, c.cl->from != nullptr, cfg.output, head);
    out.output.limit = c.outputLimit;
    out.output.keep = c.mode != Mode::Check;
    WholeResult r = convertWhole(cfg, data.get(), size, e.shown.c_str(), out.output);
    if (r.tooLarge) {
      // Output gathered up to the limit is dropped, so none of it is delivered beside the
      // pipeline's.
      out.output = GatheredOutput();
      out.needsPipeline = true;
      return;
    }
    out.entities = r.run.entities;
    out.statements = r.run.statements;
    if (r.run.failed) {
      out.failed = true;
      out.output = GatheredOutput();
      out.report = r.run.position == kOutOfMemory
                       ? e.shown + ": " + kNotEnoughMemory
                       : describeFailure(e.shown, Failure{r.run.miss, r.run.position}, nullptr, data.get(), size);
    }
  } catch (const Failure& f) {
    closeExport(in);
    out.failed = true;
    out.output = GatheredOutput();
    // A failure before the allocation leaves `data` null, hence the size of 0.
    out.report = describeFailure(e.shown, f, nullptr, data.get(), data ? size : 0);
  } catch (const std::bad_alloc&) {
    closeExport(in);
    out.failed = true;
    out.output = GatheredOutput();
    // The input is freed before the report is built, since that string needs memory too.
    data.reset();
    out.report = e.shown + ": " + kNotEnoughMemory;
  }
}

// Writes a small export's gathered output where the mode puts it; false
// with `report` set when its own output (-d) cannot be made.
bool writeSmall(Collection& c, const Export& e, FinishedExport& done, std::string& report) {
  switch (c.mode) {
    case Mode::Check: return true;
    case Mode::Joined:
      for (OutputPart& part : done.output.parts) {
        // Buffers are moved, not copied, and the flush is tested only after the whole export is
        // queued, so the total can pass `kJoinedBlock`.
        c.joined.gatheredBytes += part.n;
        c.joined.gathered.push_back(std::move(part));
      }
      if (c.joined.gatheredBytes >= kJoinedBlock) flushJoined(c.joined);
      return true;
    case Mode::Folder: {
      OutputFile file;
      const char* step = "Error in opening output file ";
      // Opened at once, as its bytes are all there: openOutput refuses what
      // checkOutput would.
      bool ok = openOutput(file, e.output.c_str());
      if (ok) {
        std::setvbuf(file.f, nullptr, _IONBF, 0);
        step = "Error writing output file ";
        writeGathered(file.f, done.output, ok);
        if (ok) {
          step = "Error closing output file ";
          ok = commitOutput(file);
        }
        if (!ok) {
          // Cleaning up may change `errno`, so the failed step's value is kept for the report.
          int err = errno;
          discardOutput(file);
          errno = err;
        }
      }
      if (!ok) report = describeFailure(e.shown, makeFailure((step + e.outputShown + "\n").c_str(), 1), nullptr);
      return ok;
    }
  }
  return true;
}
