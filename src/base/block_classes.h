// The first look at the input: each 64-byte block classified once into bit
// masks, one bit per byte (bit i for byte i), one mask per class of bytes a
// reader stops at. Three forms compute the same masks: AVX2 (a nibble lookup),
// SSE2 (the compares of Group16) and a plain table; which one runs is chosen
// once, from the processor or from a setting, and everything else sees only
// BlockClassifier.
#pragma once

#include <cstdint>

enum class SimdForm { Scalar, Sse2, Avx2 };

// What a literal text's mask flags from 0x80 on: the bytes that a text read
// in the input's encoding cannot hold as they are. ISO-8859-7 refuses
// 0x80-0x9F and has 0xAE, 0xD2 and 0xFF unassigned; read as UTF-8 or
// Windows-1253, every byte from 0x80 on is stopped at.
enum class HighTextStops { All, Iso8859_7 };

struct BlockClasses {
  // Bytes that end an identifier copied as it stands: up to the space, from
  // 0x80 on, " # % & < > [ \ ] ^ ` { | } ~ and DEL (the bytes the identifier
  // rules of formats/xml_value.h look at).
  std::uint64_t identifierStops;
  // Bytes that end a literal text copied as it stands: '<', the controls
  // below the space (line ends and tabs among them), '&', ']', and the high
  // bytes of HighTextStops.
  std::uint64_t textStops;
};

// The name the setting gives a form: "avx2", "sse2", "scalar".
const char* simdFormName(SimdForm f);
// The form named `name`; false when it names none.
bool simdFormNamed(const char* name, SimdForm& f);
// Whether this build and this processor can run `f`.
bool simdFormRuns(SimdForm f);
// The best form that runs.
SimdForm bestSimdForm();
// `wanted`, or the best form that runs when `wanted` does not: a setting
// never makes the processor run instructions it lacks.
SimdForm runnableSimdForm(SimdForm wanted);

// The tables every form reads, made once for the input's encoding. Loads of
// them are unaligned: no form asks more alignment of the stack than the
// platform gives (MinGW's stack is not 32-byte aligned).
struct BlockClassTables {
  // Bit 0: an identifier stop; bit 1: a text stop. The plain form's table and
  // the definition the others are built from.
  std::uint8_t byteClass[256];
  // The nibble lookup, each table twice, once per 128-bit lane. For a class,
  // `low[c][lo]` has bit h set when the byte (h << 4 | lo) is in the class,
  // h from 0 to 7; `high[c][lo]` the same for h from 8 to 15, as bit h - 8.
  // `pickLow[h]` is the bit of h in `low`, 0 from 8 on; `pickHigh[h]` that of
  // h in `high`, 0 below 8.
  std::uint8_t low[2][32];
  std::uint8_t high[2][32];
  std::uint8_t pickLow[32];
  std::uint8_t pickHigh[32];
  HighTextStops highTextStops;
};

class BlockClassifier {
 public:
  using Classify = BlockClasses (*)(const char* p, const BlockClassTables& t);

  // `form` is taken as runnableSimdForm(form).
  BlockClassifier(SimdForm form, HighTextStops high);

  // The classes of the 64 bytes at `p`, which must all be readable.
  BlockClasses classify(const char* p) const { return classify_(p, tables_); }
  SimdForm form() const { return form_; }

 private:
  SimdForm form_;
  Classify classify_;
  BlockClassTables tables_;
};
