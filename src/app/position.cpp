#include "app/position.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/platform.h"

namespace {

// Counts the line ends in `n` bytes at offset `at`, and moves `lineStart`
// past the last of them.
std::uint64_t countLineEnds(const char* p, std::size_t n, std::uint64_t at, std::uint64_t& lineStart) {
  std::uint64_t count = 0;
  const char* end = p + n;
  for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q))));) {
    count++;
    q++;
    lineStart = at + static_cast<std::uint64_t>(q - p);
  }
  return count;
}

LineColumn at(std::uint64_t lineEnds, std::uint64_t lineStart, std::uint64_t offset) {
  return LineColumn{lineEnds + 1, offset - lineStart + 1};
}

}  // namespace

bool locateInFile(std::FILE* f, std::uint64_t base, std::uint64_t offset, LineColumn& where) {
  constexpr std::size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> buf(new char[kBlock]);
  std::uint64_t done = 0, lineEnds = 0, lineStart = 0;
  while (done < offset) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, offset - done));
    long n = readFrom(f, true, buf.get(), want, base + done);
    if (n < 0) return false;
    if (n == 0) break;  // shorter now than when it was converted
    lineEnds += countLineEnds(buf.get(), static_cast<std::size_t>(n), done, lineStart);
    done += static_cast<std::uint64_t>(n);
  }
  where = at(lineEnds, lineStart, offset);
  return true;
}

bool locateInMemory(const char* data, std::size_t size, std::uint64_t offset, LineColumn& where) {
  if (offset > size) return false;
  std::uint64_t lineStart = 0;
  std::uint64_t lineEnds = countLineEnds(data, static_cast<std::size_t>(offset), 0, lineStart);
  where = at(lineEnds, lineStart, offset);
  return true;
}

// The scanner reads a tag before the root from the first byte after blanks
// (taken to be its '<') up to the next '>'; it is the root's start tag when
// its text, CR LF pairs joined and cut at a zero byte, is "CRMset", or that
// with blanks and a '/' after it.
std::size_t InputTrail::findRoot(const char* p, std::size_t n) {
  static constexpr char kName[] = "CRMset";
  std::size_t i = 0;
  while (i < n) {
    if (search_ == Search::Other || search_ == Search::RootAtEnd) {
      const char* gt = static_cast<const char*>(std::memchr(p + i, '>', n - i));
      if (!gt) return n;
      i = static_cast<std::size_t>(gt - p) + 1;
      if (search_ == Search::RootAtEnd) {
        search_ = Search::Found;
        return i;
      }
      search_ = Search::Lead;
      continue;
    }
    char c = p[i++];
    switch (search_) {
      case Search::LeadCr:
        if (c == '\n') {
          search_ = Search::Lead;
          break;
        }
        // A lone CR is the tag's first byte; `c` the first of its text.
        search_ = Search::Name;
        nameMatched_ = 0;
        i--;
        break;
      case Search::Lead:
        if (c == ' ' || c == '\t' || c == '\n') break;
        if (c == '\r') {
          search_ = Search::LeadCr;
          break;
        }
        search_ = Search::Name;
        nameMatched_ = 0;
        break;
      case Search::Name:
        if (nameMatched_ < 6) {
          if (c == kName[nameMatched_]) nameMatched_++;
          else search_ = c == '>' ? Search::Lead : Search::Other;
          break;
        }
        if (c == '>') {
          search_ = Search::Found;
          return i;
        }
        if (c == '\0') search_ = Search::RootAtEnd;
        else if (c == ' ' || c == '\t' || c == '\n') search_ = Search::Blanks;
        else if (c == '\r') search_ = Search::BlanksCr;
        else if (c == '/') search_ = Search::Slash;
        else search_ = Search::Other;
        break;
      case Search::Blanks:
        if (c == ' ' || c == '\t' || c == '\n') break;
        if (c == '\r') search_ = Search::BlanksCr;
        else if (c == '/') search_ = Search::Slash;
        else search_ = c == '>' ? Search::Lead : Search::Other;
        break;
      case Search::BlanksCr:
        if (c == '\n') search_ = Search::Blanks;
        else search_ = c == '>' ? Search::Lead : Search::Other;
        break;
      case Search::Slash:
        if (c == '>') {
          search_ = Search::Found;
          return i;
        }
        search_ = c == '\0' ? Search::RootAtEnd : Search::Other;
        break;
      default:
        break;
    }
  }
  return n;
}

void InputTrail::add(const char* p, std::size_t n) {
  std::lock_guard<std::mutex> l(m_);
  if (frozen_ || n == 0) return;
  if (search_ != Search::Found) {
    // Before the root only the line ends are counted; the bytes from the
    // end of the root's start tag on are kept as any others.
    std::size_t skip = findRoot(p, n);
    lineEnds_ += countLineEnds(p, skip, read_, lineStart_);
    read_ += skip;
    if (search_ != Search::Found) return;
    scanned_ = read_;
    p += skip;
    n -= skip;
    if (n == 0) return;
  }
  keep(p, n);
  if (read_ > window_) findRuns(read_ - window_);
  if (runs_ < kRuns) return;
  std::uint64_t keepFrom = runStarts_[0];
  while (!kept_.empty() && kept_.front().start + kept_.front().bytes.size() <= keepFrom) {
    if (spare_.size() < 4) spare_.push_back(std::move(kept_.front().bytes));
    kept_.pop_front();
  }
}

void InputTrail::keep(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    std::size_t from = i;
    bool needed = true;
    if (keepInTag_) {
      const char* gt = static_cast<const char*>(std::memchr(p + i, '>', n - i));
      i = gt ? static_cast<std::size_t>(gt - p) + 1 : n;
      if (gt) {
        keepInTag_ = false;
        textBegun_ = false;
      }
    } else if (!textBegun_) {
      while (i < n && static_cast<unsigned char>(p[i]) <= ' ') i++;
      if (i < n) {
        if (p[i] == '<') {
          keepInTag_ = true;  // the '<' is kept with its tag
        } else {
          textBegun_ = p[i] != '>';
          i++;
        }
      }
    } else {
      // Up to the next '<' or '>': the first keptOfText_ bytes are kept, so
      // that short texts are kept whole, in the blocks they were read in;
      // the rest is only counted.
      while (i < n && p[i] != '<' && p[i] != '>') i++;
      std::uint64_t run = i - from;
      std::uint64_t kept = skippedRun_ < keptOfText_ ? keptOfText_ - skippedRun_ : 0;
      if (kept < run) {
        if (kept > 0) {
          keepBlock(p + from, static_cast<std::size_t>(kept));
          lineEnds_ += countLineEnds(p + from, static_cast<std::size_t>(kept), read_, lineStart_);
          read_ += kept;
          from += static_cast<std::size_t>(kept);
        }
        needed = false;
      }
      skippedRun_ += run;
      if (i < n) {
        textBegun_ = false;
        skippedRun_ = 0;
      }
    }
    if (i == from) continue;
    if (needed) keepBlock(p + from, i - from);
    lineEnds_ += countLineEnds(p + from, i - from, read_, lineStart_);
    read_ += i - from;
  }
}

void InputTrail::keepBlock(const char* p, std::size_t n) {
  if (!kept_.empty() && kept_.back().start + kept_.back().bytes.size() == read_ &&
      kept_.back().bytes.size() + n <= gather_) {
    // A pipe that trickles gives reads of a few bytes: they are gathered,
    // as a block of its own for each would cost many times its bytes.
    kept_.back().bytes.append(p, n);
  } else {
    Block b{read_, lineEnds_, lineStart_, std::string()};
    if (!spare_.empty()) {
      b.bytes.swap(spare_.back());
      spare_.pop_back();
    }
    // Room for the reads to come when this one is small, once and for all.
    if (n < gather_) b.bytes.reserve(gather_);
    b.bytes.assign(p, n);
    kept_.push_back(std::move(b));
  }
}

// Follows the runs through the kept bytes from `scanned_` up to `upTo`: each
// byte is looked at once over the whole run.
void InputTrail::findRuns(std::uint64_t upTo) {
  for (const Block& b : kept_) {
    std::uint64_t end = std::min<std::uint64_t>(b.start + b.bytes.size(), upTo);
    if (end <= scanned_) continue;
    // What lies between two blocks is inside a text run, with no '<' in it.
    if (scanned_ < b.start) scanned_ = b.start;
    const char* d = b.bytes.data();
    while (scanned_ < end) {
      const char* from = d + (scanned_ - b.start);
      const char* hit = static_cast<const char*>(
          std::memchr(from, inTag_ ? '>' : '<', static_cast<std::size_t>(end - scanned_)));
      if (!hit) {
        scanned_ = end;
        break;
      }
      std::uint64_t i = b.start + static_cast<std::uint64_t>(hit - d);
      // A tag starts at its '<', a text right after a '>'.
      std::uint64_t start = inTag_ ? i + 1 : i;
      inTag_ = !inTag_;
      if (runs_ == kRuns) {
        std::memmove(runStarts_, runStarts_ + 1, sizeof runStarts_ - sizeof runStarts_[0]);
        runs_--;
      }
      runStarts_[runs_++] = start;
      scanned_ = i + 1;
    }
    if (end == upTo) break;
  }
}

void InputTrail::freeze() {
  std::lock_guard<std::mutex> l(m_);
  frozen_ = true;
}

bool InputTrail::locate(std::uint64_t offset, LineColumn& where) {
  std::lock_guard<std::mutex> l(m_);
  if (offset >= read_) {
    where = at(lineEnds_, lineStart_, offset);
    return true;
  }
  for (const Block& b : kept_) {
    if (offset < b.start || offset >= b.start + b.bytes.size()) continue;
    std::uint64_t lineStart = b.lineStart;
    std::uint64_t lineEnds =
        b.lineEnds + countLineEnds(b.bytes.data(), static_cast<std::size_t>(offset - b.start), b.start, lineStart);
    where = at(lineEnds, lineStart, offset);
    return true;
  }
  return false;
}
