// The tag loop's fast path: the commonest elements taken whole, in one step,
// from the classes of the input blocks they lie in (base/block_classes.h),
// with no pending state left behind. The element translator
// (translator.h) stays the definition of what every element does: the fast
// path takes an element only where the translator would read the same
// bytes, make the same checks and hand the writer the same events, and
// leaves everything else to it. Both work on the one conversion record, so
// either may take the next element.
//
// Taken here, inside an entity and with no property pending, each within
// the bytes in view:
//   - a reference whose identifier needs no escaping, followed straight by
//     its own end tag: <P_x>id</P_x>
//   - a literal property whose text is one line of bytes written as they
//     stand: <P_has_note>text</...>
// after a line end (LF or CR LF) and an indent of spaces and tabs. Anything else (other
// blanks, empty texts or identifiers, values to escape, descriptions,
// empty-element tags, long or unknown tags, an element that runs past the
// view or past the reach of three blocks, input held as UTF-8) goes to the
// translator.
#pragma once

#include <cstddef>
#include <cstring>

#include "base/block_classes.h"
#include "translate/translator.h"

// The classes of the blocks of 64 bytes from one element's first byte, each
// classified when it is first looked at.
class ElementBlocks {
 public:
  static constexpr std::size_t kReach = 3 * 64;

  // `avail` bytes from `p` are in view, and 16 more are readable after them:
  // a block is looked at only when its 64 bytes are readable.
  ElementBlocks(const BlockClassifier& k, const char* p, std::size_t avail) : k_(k), p_(p) {
    std::size_t readable = (avail + 16) / 64 * 64;
    end_ = avail < readable ? avail : readable;
    if (end_ > kReach) end_ = kReach;
  }
  // Where what may be looked at ends.
  std::size_t end() const { return end_; }
  // The first byte from `from` on that is an identifier stop (`text`: a text
  // stop); end() when there is none before it.
  std::size_t nextStop(std::size_t from, bool text) {
    while (from < end_) {
      std::size_t b = from / 64;
      while (have_ <= b) {
        m_[have_] = k_.classify(p_ + have_ * 64);
        have_++;
      }
      std::uint64_t m = (text ? m_[b].textStops : m_[b].identifierStops) >> (from % 64);
      if (m) {
        std::size_t at = from + lowestBit64(m);
        return at < end_ ? at : end_;
      }
      from = (b + 1) * 64;
    }
    return end_;
  }

 private:
  const BlockClassifier& k_;
  const char* p_;
  std::size_t end_;
  std::size_t have_ = 0;
  BlockClasses m_[kReach / 64];
};

// `s` becomes the `n` bytes at `p`, fewer than ElementBlocks' reach, in
// whole groups: the view's margin keeps the loads readable, the string's
// storage holds the reach and its margin.
CRM_ALWAYS_INLINE void copyInto(ByteString& s, const char* p, std::size_t n) {
  if (s.mem.size() < ElementBlocks::kReach + kByteStringMargin) [[unlikely]]
    grow(s, ElementBlocks::kReach + kByteStringMargin);
  for (std::size_t k = 0; k < n; k += 16) Group16::load(p + k).storeTo(s.data() + k);
  s.n = n;
}

// Whether the `n` bytes at `p` (with 16 readable bytes after them) hold one
// of the bytes an identifier's look flags beyond its stops: '#', '[', ']'
// and '~'.
CRM_ALWAYS_INLINE bool holdsIdentifierLook(const char* p, std::size_t n) {
  for (std::size_t k = 0; k < n; k += 16) {
    Group16 g = Group16::load(p + k);
    unsigned m = (g.eq('#') | g.eq('[') | g.eq(']') | g.eq('~')).bits();
    if (n - k < 16) m &= (1u << (n - k)) - 1;
    if (m) return true;
  }
  return false;
}

// Takes the next element when it is one of the fast path's; false, with
// nothing read and nothing written, when it is left to the translator.
template <class Sink>
CRM_ALWAYS_INLINE bool fastElement(Conversion& c, Sink& out) {
  if (c.compProp || c.pilaEnts.numElems == 0 || c.emptyElementEnd) return false;
  InputView& in = c.fIn;
  const char* p = in.buf + in.pos;
  std::size_t avail = in.len - in.pos;
  if (avail < 64) return false;
  ElementBlocks blocks(*c.fastPath, p, avail);
  const std::size_t end = blocks.end();
  // Blanks as skipBlanksFast skips them, a CR only as part of a CR LF pair:
  // a line end and an indent within one group.
  const std::size_t i = blanksInGroup(p);
  if (i >= 16 || p[i] != '<') return false;
  // End tags, class elements and entity blocks are the translator's: told
  // apart before any block is classified.
  if (p[i + 1] == '/' || std::memcmp(p + i + 1, "in_class>", 9) == 0 ||
      std::memcmp(p + i + 1, "CRM_Entity>", 11) == 0)
    return false;
  // The start tag: a name with no stop in it, not an end tag nor an
  // empty-element tag, short enough for the table of tags.
  const std::size_t name = i + 1;
  const std::size_t close = blocks.nextStop(name, false);
  if (close >= end || p[close] != '>' || close == name || p[close - 1] == '/') return false;
  const std::size_t n = close - name;
  if (n > TagTable::kMaxKey) return false;
  // The tag as llegirTag reads it; it is read again by the translator if the
  // element is left to it.
  ByteString& tag = c.tag;
  copyInto(tag, p + name, n);
  tag.mayHoldLineEnd = false;
  tag.cut = false;
  tag.inputOffset = absoluteOffset(in) + i;
  const TagInfo& t = c.tags.classify(tag, c.codec);
  if (t.kind != TagInfo::kProperty || t.final || !t.nameOk || t.underscore >= n) return false;
  const std::size_t value = close + 1;
  if (value >= end) return false;
  ByteString& string = c.string;
  if (t.literal) {
    // A text with no text stop up to its '<', and no leading blank to skip;
    // its end tag, which is not checked, up to the first '>', as skipTag
    // reads it.
    const std::size_t stop = blocks.nextStop(value, true);
    if (stop >= end || stop == value || p[stop] != '<' || p[value] == ' ') return false;
    const std::size_t endClose = blocks.nextStop(stop + 1, false);
    if (endClose >= end || p[endClose] != '>') return false;
    copyInto(string, p + value, stop - value);
    string.mayHoldLineEnd = false;
    string.inputOffset = absoluteOffset(in) + value;
    c.stringPlain = false;
    in.pos += endClose + 1;
    tag.data()[t.underscore] = '.';
    const ByteString& text = writtenOut<ValueKind::Literal>(c, string);
    out.literal(tag, text);
    c.statements++;
  } else {
    // An identifier up to its '<', then "</", the tag as read, ">".
    const std::size_t stop = blocks.nextStop(value, false);
    if (stop >= end || stop == value || p[stop] != '<') return false;
    const std::size_t after = stop + 3 + n;
    if (after > end || p[stop + 1] != '/' || p[stop + 2 + n] != '>' || !sameBytes(p + stop + 2, p + name, n))
      return false;
    // Written as it stands, as isPlainValue would find.
    if (holdsIdentifierLook(p + value, stop - value)) return false;
    copyInto(string, p + value, stop - value);
    string.mayHoldLineEnd = false;
    string.inputOffset = absoluteOffset(in) + value;
    c.stringPlain = true;
    tag.data()[t.underscore] = '.';
    out.propertyStart(tag);
    in.pos += after;
    writeReference(c, tag, true, out);
  }
  c.lastTagClass = 0;
  c.afterIdentifier = false;
  c.fastElements++;
  return true;
}
