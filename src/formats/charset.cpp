/*
 * Converts text from the input encodings to UTF-8 or to ISO-8859-7 with character references. A
 * single-byte encoding goes through a ByteMap, built once from its 256-entry table, so that
 * converting a byte is a lookup; UTF-8 input is decoded and written again character by character.
 * Both grouped transcoders copy ASCII 16 bytes at a time and leave the tail to their scalar forms,
 * which must give the same result. Every step reports how far it read and wrote, and never splits
 * a character's output, so a caller can empty the buffer and go on from there.
 */
#include "formats/charset.h"

#include <array>
#include <cstring>

#include "base/byte_groups.h"

bool encodingFromName(std::string_view name, Encoding& e) {
  std::string s(name);
  // Only ASCII letters are folded, by hand, so the result does not depend on the locale.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  if (s == "iso-8859-7" || s == "iso8859-7" || s == "iso_8859-7") {
    e = Encoding::Iso8859_7;
  } else if (s == "windows-1253" || s == "cp1253") {
    e = Encoding::Windows1253;
  } else if (s == "utf-8" || s == "utf8") {
    e = Encoding::Utf8;
  } else {
    // e is left untouched, so a caller's default survives an unknown name.
    return false;
  }
  return true;
}

const char* encodingName(Encoding e) {
  switch (e) {
    case Encoding::Iso8859_7: return "iso-8859-7";
    case Encoding::Windows1253: return "windows-1253";
    case Encoding::Utf8: break;
  }
  return "utf-8";
}

// Both as the iconv of this system reads them; ISO-8859-7 in its 2003
// edition (the euro and drachma signs and the ypogegrammeni at 0xA4, 0xA5,
// 0xAA).
extern constexpr char32_t kIso8859_7[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087,
    0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F,
    0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F,
    0x00A0, 0x2018, 0x2019, 0x00A3, 0x20AC, 0x20AF, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x037A, 0x00AB, 0x00AC, 0x00AD, kNoChar, 0x2015,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x0384, 0x0385, 0x0386, 0x00B7,
    0x0388, 0x0389, 0x038A, 0x00BB, 0x038C, 0x00BD, 0x038E, 0x038F,
    0x0390, 0x0391, 0x0392, 0x0393, 0x0394, 0x0395, 0x0396, 0x0397,
    0x0398, 0x0399, 0x039A, 0x039B, 0x039C, 0x039D, 0x039E, 0x039F,
    0x03A0, 0x03A1, kNoChar, 0x03A3, 0x03A4, 0x03A5, 0x03A6, 0x03A7,
    0x03A8, 0x03A9, 0x03AA, 0x03AB, 0x03AC, 0x03AD, 0x03AE, 0x03AF,
    0x03B0, 0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7,
    0x03B8, 0x03B9, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BE, 0x03BF,
    0x03C0, 0x03C1, 0x03C2, 0x03C3, 0x03C4, 0x03C5, 0x03C6, 0x03C7,
    0x03C8, 0x03C9, 0x03CA, 0x03CB, 0x03CC, 0x03CD, 0x03CE, kNoChar,
};

// Indexed by the byte, as the table above. The two agree below 0x80 and from 0xB7 up, and differ
// in between: U+0386 is 0xA2 here but 0xB6 in ISO-8859-7. A kNoChar entry gets length 0 in the
// ByteMap and stops a transcoding.
extern constexpr char32_t kWindows1253[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    0x20AC, kNoChar, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    kNoChar, 0x2030, kNoChar, 0x2039, kNoChar, kNoChar, kNoChar, kNoChar,
    kNoChar, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    kNoChar, 0x2122, kNoChar, 0x203A, kNoChar, kNoChar, kNoChar, kNoChar,
    0x00A0, 0x0385, 0x0386, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, kNoChar, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x2015,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x0384, 0x00B5, 0x00B6, 0x00B7,
    0x0388, 0x0389, 0x038A, 0x00BB, 0x038C, 0x00BD, 0x038E, 0x038F,
    0x0390, 0x0391, 0x0392, 0x0393, 0x0394, 0x0395, 0x0396, 0x0397,
    0x0398, 0x0399, 0x039A, 0x039B, 0x039C, 0x039D, 0x039E, 0x039F,
    0x03A0, 0x03A1, kNoChar, 0x03A3, 0x03A4, 0x03A5, 0x03A6, 0x03A7,
    0x03A8, 0x03A9, 0x03AA, 0x03AB, 0x03AC, 0x03AD, 0x03AE, 0x03AF,
    0x03B0, 0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7,
    0x03B8, 0x03B9, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BE, 0x03BF,
    0x03C0, 0x03C1, 0x03C2, 0x03C3, 0x03C4, 0x03C5, 0x03C6, 0x03C7,
    0x03C8, 0x03C9, 0x03CA, 0x03CB, 0x03CC, 0x03CD, 0x03CE, kNoChar,
};

// The lead byte carries the length in its high bits, and each later byte six bits of the
// character. U+03B1 gives CE B1, and U+20AC gives E2 82 AC. Nothing is checked here: a surrogate
// or a value beyond U+10FFFF would be written as ill-formed bytes.
int encodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Takes the payload bits of the lead byte, then shifts in six bits from each continuation byte: CE
// B1 gives 0x0E, then 0x0E << 6 | 0x31 = 0x3B1. cp is written only on success, so a caller must
// test the length before using it.
int decodeUtf8(const unsigned char* p, std::size_t n, char32_t& cp) {
  if (n == 0) return 0;
  unsigned char c = p[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  int len;
  // min is the smallest character that needs this length; anything below it is an overlong form.
  char32_t v, min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, v = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, v = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;  // a continuation byte, an overlong lead (0xC0, 0xC1) or beyond U+10FFFF
  }
  // Checked before the loop, which would otherwise read past the end of p[0..n).
  if (n < static_cast<std::size_t>(len)) return 0;
  for (int i = 1; i < len; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i] & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 gives 0, below 0x800; ED A0 80 gives the
  // surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = v;
  return len;
}

// Every ISO-8859-7 character but five lies below U+0400.
static constexpr std::array<short, 0x400> reverseIso8859_7() {
  // Inverts kIso8859_7 at compile time. short is wide enough for the bytes 0 to 255 and for -1,
  // which marks a character without a byte.
  std::array<short, 0x400> r{};
  // Zero would not do as the mark, since it is the byte of U+0000.
  for (auto& x : r) x = -1;
  // The bound skips kNoChar as well as the characters above U+0400, which iso8859_7Byte handles
  // itself.
  for (int b = 0; b < 256; b++)
    if (kIso8859_7[b] < 0x400) r[kIso8859_7[b]] = static_cast<short>(b);
  return r;
}
static constexpr std::array<short, 0x400> kFromUnicode = reverseIso8859_7();

// A table lookup below U+0400 and a switch for the five characters above it. The switch repeats
// entries of kIso8859_7, so a change to those entries must be made in both places.
int iso8859_7Byte(char32_t cp) {
  if (cp < 0x400) return kFromUnicode[cp];
  switch (cp) {
    case 0x2015: return 0xAF;
    case 0x2018: return 0xA1;
    case 0x2019: return 0xA2;
    case 0x20AC: return 0xA4;
    case 0x20AF: return 0xA5;
    default: return -1;
  }
}

bool isXmlChar(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// "&#N;" in out[0..13); its length (at most 10 for a character).
static int characterReference(char32_t cp, char* out) {
  // Ten digits hold any 32-bit value; with "&#" and ";" that makes the 13 bytes of kMaxCharOut.
  char digits[10];
  int k = 0;
  // Digits come out last first and are reversed below: 8364 is stored as 4, 6, 3, 8 and written
  // "&#8364;". Testing after the division gives even 0 one digit.
  do digits[k++] = static_cast<char>('0' + cp % 10);
  while ((cp /= 10) != 0);
  int n = 0;
  out[n++] = '&';
  out[n++] = '#';
  while (k > 0) out[n++] = digits[--k];
  out[n++] = ';';
  return n;
}

// The room one character's output may take: a reference to U+10FFFF takes
// 10 bytes, and the reference writer has room for any 32-bit value.
constexpr std::size_t kMaxCharOut = 13;
static_assert(kTranscodeRoom >= kMaxCharOut, "one character always fits in the room a step asks for");

// Writes one character for the target and returns its length; out needs room for kMaxCharOut
// bytes. For ISO-8859-7, U+03B1 becomes the single byte 0xE1, while U+2013, which has none,
// becomes "&#8211;". Markup characters such as '&' and '<' pass through unescaped.
static int writeChar(Target target, char32_t cp, char* out) {
  if (target == Target::Utf8) return encodeUtf8(cp, out);
  int b = iso8859_7Byte(cp);
  if (b >= 0) {
    out[0] = static_cast<char>(b);
    return 1;
  }
  return characterReference(cp, out);
}

// Runs writeChar once for each byte of the table, so that transcoding needs no decoding or
// reference writing per byte.
ByteMap makeByteMap(const char32_t (&table)[256], Target target) {
  ByteMap m{};
  for (int b = 0; b < 256; b++) {
    // The length stays 0 from the initialization above, which is how mapByte and the scalar loop
    // recognize a bad byte.
    if (table[b] == kNoChar) continue;
    char buf[kMaxCharOut];
    int n = writeChar(target, table[b], buf);
    static_assert(sizeof m.seq[0] >= 8, "");
    // The longest forms from the two tables here are references with four digits, such as
    // "&#8482;" for U+2122: 7 bytes, so they fit an 8-byte slot.
    if (n > 8) continue;  // no single-byte encoding here has such a character
    std::memcpy(m.seq[b], buf, static_cast<std::size_t>(n));
    m.len[b] = static_cast<unsigned char>(n);
  }
  return m;
}

// One byte through the map; false at a byte that is no character. The
// caller has checked that 8 bytes of room are left.
static inline bool mapByte(const ByteMap& map, unsigned char c, char* out, std::size_t& w) {
  unsigned len = map.len[c];
  if (len == 0) return false;
  // Copies a fixed 8 bytes, cheaper than a variable length, and advances by the real one. The
  // surplus is overwritten by the next character or lies beyond the reported length.
  std::memcpy(out + w, map.seq[c], 8);
  w += len;
  return true;
}

// First copies whole 8-byte slots while there is room for them, then exact lengths, so that output
// can fill the buffer to its last byte.
TranscodeStep transcodeBytesScalar(const ByteMap& map, const char* in, std::size_t n, char* out, std::size_t cap) {
  TranscodeStep s;
  std::size_t r = 0, w = 0;
  while (r < n && cap - w >= 8) {
    if (!mapByte(map, static_cast<unsigned char>(in[r]), out, w)) {
      s.bad = true;
      break;
    }
    r++;
  }
  // The last bytes, where the whole 8-byte copy of a sequence would not fit.
  while (!s.bad && r < n) {
    unsigned char c = static_cast<unsigned char>(in[r]);
    unsigned len = map.len[c];
    if (len == 0) {
      s.bad = true;
      break;
    }
    // Out of room, not bad input: the byte stays unread, and the next step writes its whole
    // sequence.
    if (cap - w < len) break;
    std::memcpy(out + w, map.seq[c], len);
    w += len;
    r++;
  }
  // A bad byte is not counted, so in[read] is that byte.
  s.read = r;
  s.written = w;
  return s;
}

// Alternates between 16-byte copies of ASCII and a bytewise run through the map, and returns to
// groups at the next ASCII byte, such as a space between Greek words.
TranscodeStep transcodeBytes(const ByteMap& map, const char* in, std::size_t n, char* out, std::size_t cap) {
  std::size_t r = 0, w = 0;
  while (n - r >= 16 && cap - w >= 16) {
    Group16 v = Group16::load(in + r);
    // Stored before it is known to be ASCII. If it is not, only the bytes before the first high
    // one count; the rest is overwritten, or stays beyond `written`.
    v.storeTo(out + w);
    unsigned high = v.highBits();
    if (high == 0) {
      r += 16;
      w += 16;
      continue;
    }
    // The ASCII bytes before the first one above 0x7F are in place; then the
    // run of bytes above 0x7F that follows, through the map.
    unsigned k = lowestBit(high);
    // With "ab" followed by 0xE1, k is 2: the two letters are kept and the run starts at 0xE1.
    r += k;
    w += k;
    // When k is 0 there are still 16 bytes of room and in[r] is a high byte, so at least one byte
    // is taken or refused here and the outer loop cannot stall.
    while (r < n && cap - w >= 8 && (static_cast<unsigned char>(in[r]) & 0x80)) {
      if (!mapByte(map, static_cast<unsigned char>(in[r]), out, w)) {
        TranscodeStep s;
        s.read = r, s.written = w, s.bad = true;
        return s;
      }
      r++;
    }
  }
  TranscodeStep s = transcodeBytesScalar(map, in + r, n - r, out + w, cap - w);
  // The scalar step counted from in + r and out + w, so the offsets are added back.
  s.read += r;
  s.written += w;
  return s;
}

TranscodeStep transcodeUtf8Scalar(Target target, const char* in, std::size_t n, char* out, std::size_t cap) {
  TranscodeStep s;
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  std::size_t r = 0, w = 0;
  char buf[kMaxCharOut];
  while (r < n) {
    char32_t cp;
    int len = decodeUtf8(p + r, n - r, cp);
    // A sequence cut off by the end of the input also counts as bad, so a caller that feeds pieces
    // must cut between characters.
    if (len == 0) {
      s.bad = true;
      break;
    }
    // Goes through buf because the length is known only once written; the character is then copied
    // whole or left unread.
    int k = writeChar(target, cp, buf);
    if (cap - w < static_cast<std::size_t>(k)) break;
    std::memcpy(out + w, buf, static_cast<std::size_t>(k));
    w += static_cast<std::size_t>(k);
    r += static_cast<std::size_t>(len);
  }
  s.read = r;
  s.written = w;
  return s;
}

// The same scheme as transcodeBytes, with a decoder in place of the map. ASCII may be copied as it
// stands because it is the same in both targets.
TranscodeStep transcodeUtf8(Target target, const char* in, std::size_t n, char* out, std::size_t cap) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  std::size_t r = 0, w = 0;
  while (n - r >= 16 && cap - w >= 16) {
    Group16 v = Group16::load(in + r);
    v.storeTo(out + w);
    unsigned high = v.highBits();
    if (high == 0) {
      r += 16;
      w += 16;
      continue;
    }
    unsigned k = lowestBit(high);
    r += k;
    w += k;
    // The characters beyond ASCII that follow, one by one.
    while (r < n && cap - w >= kMaxCharOut && (p[r] & 0x80)) {
      char32_t cp;
      int len = decodeUtf8(p + r, n - r, cp);
      if (len == 0) {
        TranscodeStep s;
        s.read = r, s.written = w, s.bad = true;
        return s;
      }
      // Written straight into out: the loop condition keeps kMaxCharOut bytes free, enough for
      // either target.
      w += static_cast<std::size_t>(writeChar(target, cp, out + w));
      r += static_cast<std::size_t>(len);
    }
  }
  // Takes what the groups could not: fewer than 16 input bytes, or too little room for a group.
  TranscodeStep s = transcodeUtf8Scalar(target, in + r, n - r, out + w, cap - w);
  s.read += r;
  s.written += w;
  return s;
}

// Drives a step function over the whole input through a small buffer. The buffer is larger than
// kTranscodeRoom, so each step moves forward or reports a bad byte, and the loop ends.
template <class Step>
static std::size_t appendAll(std::string& out, std::string_view in, Step step) {
  std::size_t r = 0;
  char buf[256];
  while (r < in.size()) {
    TranscodeStep s = step(in.data() + r, in.size() - r, buf, sizeof buf);
    out.append(buf, s.written);
    r += s.read;
    // r is now the offset of the bad byte in the whole of `in`; out keeps the text converted
    // before it.
    if (s.bad) return r;
  }
  return std::string::npos;
}

std::size_t appendTranscoded(std::string& out, const ByteMap& map, std::string_view in) {
  return appendAll(out, in, [&](const char* p, std::size_t n, char* q, std::size_t cap) {
    return transcodeBytes(map, p, n, q, cap);
  });
}

std::size_t appendTranscodedUtf8(std::string& out, Target target, std::string_view in) {
  return appendAll(out, in, [&](const char* p, std::size_t n, char* q, std::size_t cap) {
    return transcodeUtf8(target, p, n, q, cap);
  });
}
