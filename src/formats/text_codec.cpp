#include "formats/text_codec.h"

#include <cstdio>
#include <string>

#include "base/byte_groups.h"
#include "base/error.h"
#include "formats/names.h"

TextCodec makeTextCodec(const OutputSettings& s) {
  TextCodec k;
  k.input = s.input;
  k.utf8 = s.input != Encoding::Iso8859_7;
  bool isoOut = s.format == OutputFormat::RdfXml;
  k.toUtf8 = !k.utf8 && !isoOut;
  k.toIso = k.utf8 && isoOut;
  k.isoNames = k.toIso;
  k.recode = k.toUtf8 || k.toIso;
  return k;
}

bool hasHighBytes(const ByteString& s) {
  // The string's margin keeps every group load inside its storage.
  for (std::size_t i = 0; i < s.n; i += 16) {
    unsigned m = Group16::load(s.data() + i).high().bits();
    if (s.n - i < 16) m &= (1u << (s.n - i)) - 1;
    if (m) return true;
  }
  return false;
}

static const ByteMap& windows1253ToUtf8() {
  static const ByteMap m = makeByteMap(kWindows1253, Target::Utf8);
  return m;
}
static const ByteMap& iso8859_7ToUtf8() {
  static const ByteMap m = makeByteMap(kIso8859_7, Target::Utf8);
  return m;
}

// Transcodes `s` into `out` whole, step by step, keeping what the scanner
// noted of it; false at a byte that is no character, whose index is `bad`.
template <class Step>
static bool transcodeInto(const ByteString& s, ByteString& out, std::size_t& bad, Step step) {
  out.n = 0;
  out.mayHoldLineEnd = s.mayHoldLineEnd;
  out.inputOffset = s.inputOffset;
  std::size_t r = 0;
  while (r < s.n) {
    reserveRoom(out, (s.n - r) + kTranscodeRoom);
    TranscodeStep t = step(s.data() + r, s.n - r, out.data() + out.n, out.mem.size() - out.n - kByteStringMargin);
    out.n += t.written;
    r += t.read;
    if (t.bad) {
      bad = r;
      return false;
    }
  }
  return true;
}

[[noreturn]] static void notACharacter(const TextCodec& k, const ByteString& s, std::size_t at) {
  char m[96];
  std::snprintf(m, sizeof m, "Error in text: byte 0x%02X is not a character of %s\n",
                static_cast<unsigned char>(s.data()[at]), encodingName(k.input));
  errorAt(m, s.inputOffset);
}

void checkIso8859_7Text(const ByteString& s) {
  // By groups, as Greek texts hold many bytes above 0x7F; the string's margin
  // keeps every group load inside its storage.
  for (std::size_t i = 0; i < s.n; i += 16) {
    unsigned m = Group16::load(s.data() + i).inRange(0x80, 0x1F).bits();
    if (s.n - i < 16) m &= (1u << (s.n - i)) - 1;
    if (!m) continue;
    unsigned char b = static_cast<unsigned char>(s.data()[i + lowestBit(m)]);
    char msg[96];
    std::snprintf(msg, sizeof msg, "Error in text: byte 0x%02X is not a character of %s\n", b,
                  encodingName(Encoding::Iso8859_7));
    errorAt(msg, s.inputOffset);
  }
}

// Well-formed UTF-8 holds, above U+007F, two characters XML does not allow:
// U+FFFE and U+FFFF, EF BF BE and EF BF BF (the controls below U+0020 are
// refused as bytes, when the text is written; surrogates are no UTF-8).
static void refuseNoncharacters(const ByteString& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i + 2 < s.n; i++) {
    if (p[i] != 0xEF || p[i + 1] != 0xBF || p[i + 2] < 0xBE) continue;
    char m[80];
    std::snprintf(m, sizeof m, "Error in text: character U+%04X cannot be written in XML\n",
                  p[i + 2] == 0xBE ? 0xFFFEu : 0xFFFFu);
    errorAt(m, s.inputOffset);
  }
}

void textAsRead(const TextCodec& k, ByteString& s, ByteString& scratch) {
  if (!k.utf8 || s.n == 0 || !hasHighBytes(s)) return;
  std::size_t bad = 0;
  if (k.input == Encoding::Utf8) {
    // Checked only: a whole step over the text with room for it all.
    if (!transcodeInto(s, scratch, bad, [](const char* p, std::size_t n, char* q, std::size_t cap) {
          return transcodeUtf8(Target::Utf8, p, n, q, cap);
        }))
      notACharacter(k, s, bad);
    refuseNoncharacters(s);
    return;
  }
  if (!transcodeInto(s, scratch, bad, [](const char* p, std::size_t n, char* q, std::size_t cap) {
        return transcodeBytes(windows1253ToUtf8(), p, n, q, cap);
      }))
    notACharacter(k, s, bad);
  std::swap(s.mem, scratch.mem);
  std::swap(s.n, scratch.n);
}

void tagAsRead(const TextCodec& k, ByteString& tag, ByteString& scratch) {
  if (k.input != Encoding::Windows1253 || tag.n == 0 || !hasHighBytes(tag)) return;
  std::size_t bad = 0;
  if (!transcodeInto(tag, scratch, bad, [](const char* p, std::size_t n, char* q, std::size_t cap) {
        return transcodeBytes(windows1253ToUtf8(), p, n, q, cap);
      }))
    return;  // kept as read: no UTF-8, no name
  std::swap(tag.mem, scratch.mem);
  std::swap(tag.n, scratch.n);
}

const ByteString& textAsWritten(const TextCodec& k, const ByteString& s, ByteString& out) {
  if (!k.recode || s.n == 0 || !hasHighBytes(s)) return s;
  std::size_t bad = 0;
  // Nothing can be bad: the texts were checked as they were read, and a
  // byte ISO-8859-7 leaves undefined is refused before it is written.
  if (k.toUtf8)
    transcodeInto(s, out, bad, [](const char* p, std::size_t n, char* q, std::size_t cap) {
      return transcodeBytes(iso8859_7ToUtf8(), p, n, q, cap);
    });
  else
    transcodeInto(s, out, bad, [](const char* p, std::size_t n, char* q, std::size_t cap) {
      return transcodeUtf8(Target::Iso8859_7Xml, p, n, q, cap);
    });
  return out;
}

// What a character is in a name of a document held in UTF-8: those of
// ISO-8859-7 as isXmlName takes them, and the Latin letters of U+00C0-U+017E
// that XML 1.0's earlier editions too call letters (their rules are the ones
// expat and the parsers built on it still follow); nothing else.
enum class NameChar { No, Follows, Starts };

static NameChar nameCharClass(char32_t cp) {
  int b = iso8859_7Byte(cp);
  if (b >= 0) {
    // isXmlName loads a whole 16-byte group from where it starts.
    char one[2 + 16] = {'a', static_cast<char>(b)};
    if (isXmlName(one + 1, 1)) return NameChar::Starts;
    return isXmlName(one, 2) ? NameChar::Follows : NameChar::No;
  }
  bool latin = (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0x131) ||
               (cp >= 0x134 && cp <= 0x13E) || (cp >= 0x141 && cp <= 0x148) || (cp >= 0x14A && cp <= 0x17E);
  return latin ? NameChar::Starts : NameChar::No;
}

bool isOutputName(const TextCodec& k, const char* p, std::size_t n) {
  if (!k.utf8) return isXmlName(p, n);
  if (n == 0) return false;
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n;) {
    char32_t cp;
    int len = decodeUtf8(u + i, n - i, cp);
    if (len == 0) return false;
    NameChar c = nameCharClass(cp);
    if (c == NameChar::No || (i == 0 && c != NameChar::Starts)) return false;
    // rdfxml names every character in ISO-8859-7.
    if (k.isoNames && iso8859_7Byte(cp) < 0) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}
