// Character sets: the input's encodings, read as Unicode, and the output's,
// written from it.
//
// The input is ISO-8859-7, windows-1253 or UTF-8; the RDF/XML output is
// ISO-8859-7 (a character it lacks becomes a character reference, "&#8364;")
// or UTF-8, and N-Triples and Turtle are UTF-8. The tag syntax is ASCII in all
// three, so the scanner reads bytes whatever the encoding, and only the texts
// that are written go through these tables.
//
// A run of text is transcoded by 16-byte groups: a group without a byte above
// 0x7F is copied whole, the others byte by byte through a 256-entry table of
// output sequences (single-byte encodings) or a UTF-8 decoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class Encoding { Iso8859_7, Windows1253, Utf8 };

// Names as --from takes them and an XML declaration gives them, in any case:
// "iso-8859-7" (also "iso8859-7", "iso_8859-7"), "windows-1253" ("cp1253"),
// "utf-8" ("utf8"). False for any other.
bool encodingFromName(std::string_view name, Encoding& e);
const char* encodingName(Encoding e);

// Marks a byte that is no character of its encoding.
constexpr char32_t kNoChar = 0xFFFFFFFF;
// The character of each byte.
extern const char32_t kIso8859_7[256];
extern const char32_t kWindows1253[256];

// The character's UTF-8 form in out[0..4); its length. `cp` is at most
// U+10FFFF and no surrogate.
int encodeUtf8(char32_t cp, char* out);
// The character whose UTF-8 form starts p[0..n): its length, or 0 when the
// bytes there are no well-formed sequence (a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate, beyond U+10FFFF).
int decodeUtf8(const unsigned char* p, std::size_t n, char32_t& cp);
// The ISO-8859-7 byte of a character, or -1 when it has none.
int iso8859_7Byte(char32_t cp);
// Whether XML 1.0 allows the character in a document: tab, LF, CR,
// U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF.
bool isXmlChar(char32_t cp);
// Whether `c` is a hex digit, either case; and its value, for one that is.
inline bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline int hexValue(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// What a transcoding writes: UTF-8, or ISO-8859-7 with a decimal character
// reference for each character ISO-8859-7 lacks.
enum class Target { Utf8, Iso8859_7Xml };

// The output bytes of each input byte of a single-byte encoding; length 0
// for a byte that is no character (ASCII bytes always map to themselves).
struct ByteMap {
  unsigned char len[256];
  char seq[256][8];
};
ByteMap makeByteMap(const char32_t (&table)[256], Target target);

// One step of a transcoding: `read` input bytes were written as `written`
// output bytes. `bad` when the input stops at a byte that is no character
// (in[read] for a single-byte encoding, the first byte of the ill-formed
// sequence for UTF-8); otherwise the input is used up, or the room left.
struct TranscodeStep {
  std::size_t read = 0, written = 0;
  bool bad = false;
};
// Transcodes in[0..n) into out[0..cap). Each step makes progress whenever
// `cap` is at least kTranscodeRoom and the input is not at a bad byte; the
// caller hands over the output and steps again.
constexpr std::size_t kTranscodeRoom = 16;
TranscodeStep transcodeBytes(const ByteMap& map, const char* in, std::size_t n, char* out, std::size_t cap);
TranscodeStep transcodeUtf8(Target target, const char* in, std::size_t n, char* out, std::size_t cap);

// The same with the SSE2 groups left out: what the platforms without SSE2
// run, and what the tests compare the grouped form with.
TranscodeStep transcodeBytesScalar(const ByteMap& map, const char* in, std::size_t n, char* out, std::size_t cap);
TranscodeStep transcodeUtf8Scalar(Target target, const char* in, std::size_t n, char* out, std::size_t cap);

// Appends the whole transcoded run to `out`; the offset of the bad byte, or
// std::string::npos when there was none. For tests and short texts.
std::size_t appendTranscoded(std::string& out, const ByteMap& map, std::string_view in);
std::size_t appendTranscodedUtf8(std::string& out, Target target, std::string_view in);
