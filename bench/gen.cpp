// gen [--dense] SIZE_MB [OUT]: writes a CRMset document of about SIZE_MB
// megabytes (10^6 bytes) to OUT, or to standard output.
//
// The document is the same on every machine and library version: the only
// source of variation is a fixed-seed xorshift generator, and every choice is
// made from its raw output with plain integer arithmetic. The shape follows a
// museum catalogue: entity blocks with one or two classes, references,
// Greek and Latin-1 notes, values and nested descriptions, with CR LF line ends
// and indentation. A reference property is always either closed at once or
// followed by a class element, never directly by another property. With
// --dense, the denser export: many small entity blocks, short texts, mostly
// references, and nested descriptions two levels deep.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::uint64_t rngState = 0x9E3779B97F4A7C15ull;

std::uint64_t nextCr() {
  rngState ^= rngState << 13;
  rngState ^= rngState >> 7;
  rngState ^= rngState << 17;
  return rngState;
}

// A number in [0, n); the slight modulo bias does not matter here.
unsigned pick(unsigned n) { return static_cast<unsigned>((nextCr() >> 32) % n); }

const char* const kObjectClasses[] = {"E22 Man-Made_Object", "E84 Information_Carrier",
                                       "E78 Collection", "E24 Physical_Man-Made_Thing"};
const char* const kSecondClasses[] = {"E55 Type", "E71 Man-Made_Thing", "E19 Physical_Object"};
const char* const kBase = "http://collections.example.org/museum/";

// Greek small and capital letters of ISO-8859-7, and accented Latin-1 letters.
const unsigned char kGreek[] = {0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB,
                               0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                               0xF8, 0xF9, 0xDC, 0xDD, 0xDE, 0xDF, 0xC1, 0xC4, 0xD3};
const unsigned char kLatin[] = {0xE0, 0xE1, 0xE2, 0xE7, 0xE8, 0xE9, 0xEA, 0xED, 0xF1, 0xF3,
                                0xF6, 0xFA, 0xFC, 0xC9, 0xC7};
const char kAscii[] = "abcdefghijklmnopqrstuvwxyz";

std::string doc;

void line(int indent, const std::string& s) {
  doc.append(static_cast<std::size_t>(indent) * 2, ' ');
  doc += s;
  doc += "\r\n";
}

std::string id(const char* kind) {
  return std::string(kBase) + kind + "/" + std::to_string(pick(100000)) + "." +
         std::to_string(pick(100));
}

// A note of up to a few hundred bytes; now and then over two lines.
std::string note() {
  std::string s;
  unsigned words = 1 + pick(40);
  unsigned alphabet = pick(3);  // Greek, Latin-1 accented or mostly plain
  for (unsigned w = 0; w < words; ++w) {
    if (w > 0) s += (pick(25) == 0) ? "\r\n" : " ";
    unsigned letters = 1 + pick(10);
    for (unsigned i = 0; i < letters; ++i) {
      unsigned r = pick(4);
      if (alphabet == 0 && r != 0)
        s += static_cast<char>(kGreek[pick(sizeof kGreek)]);
      else if (alphabet == 1 && r == 0)
        s += static_cast<char>(kLatin[pick(sizeof kLatin)]);
      else
        s += kAscii[pick(26)];
    }
  }
  s += '.';
  return s;
}

void literal(int indent, const char* prop, const std::string& text) {
  line(indent, std::string("<") + prop + ">" + text + "</" + prop + ">");
}

void reference(int indent, const char* prop, const char* kind) {
  literal(indent, prop, id(kind));
}

void inClass(int indent, const char* c) { line(indent, std::string("<in_class>") + c + "</in_class>"); }

void nestedDescription(int indent, int depth);

// One property of an object: a reference, a note, a value or a nested description.
void objectProperty(int indent, int depth) {
  switch (pick(10)) {
    case 0: case 1: reference(indent, "P2_has_type", "type"); break;
    case 2: case 3: literal(indent, "P3_has_note", note()); break;
    case 4: reference(indent, "P108_has_produced", "object"); break;
    case 5: reference(indent, "P55_has_current_location", "place"); break;
    case 6: literal(indent, "P57_has_number_of_parts", std::to_string(1 + pick(12))); break;
    case 7: literal(indent, "P90_has_value", std::to_string(pick(1000)) + "." + std::to_string(pick(10))); break;
    default: nestedDescription(indent, depth); break;
  }
}

// A reference property whose target is described in place.
void nestedDescription(int indent, int depth) {
  struct Kind { const char* prop; const char* inClass; const char* path; };
  static const Kind kKinds[] = {
      {"P108B_was_produced_by", "E12 Production", "production"},
      {"P14_carried_out_by", "E21 Person", "actor"},
      {"P7_took_place_at", "E53 Place", "place"},
      {"P43_has_dimension", "E54 Dimension", "dimension"},
      {"P4_has_time-span", "E52 Time-Span", "timespan"}};
  const Kind& t = kKinds[pick(5)];
  line(indent, std::string("<") + t.prop + ">" + id(t.path));
  inClass(indent + 1, t.inClass);
  unsigned n = pick(4);
  for (unsigned i = 0; i < n; ++i) {
    if (depth < 2 && pick(4) == 0)
      nestedDescription(indent + 1, depth + 1);
    else if (pick(2) == 0)
      literal(indent + 1, "P3_has_note", note());
    else
      reference(indent + 1, "P2_has_type", "type");
  }
  line(indent, std::string("</") + t.prop + ">");
}

void entityBlock() {
  line(1, "<CRM_Entity>" + id("object"));
  inClass(2, kObjectClasses[pick(4)]);
  if (pick(3) == 0) inClass(2, kSecondClasses[pick(3)]);
  unsigned n = 2 + pick(7);
  for (unsigned i = 0; i < n; ++i) objectProperty(2, 0);
  line(1, "</CRM_Entity>");
  doc += "\r\n";
}

std::string shortId(const char* kind) { return std::string("urn:x:") + kind + std::to_string(pick(100000)); }

std::string shortText() {
  std::string s;
  unsigned letters = 2 + pick(8);
  for (unsigned i = 0; i < letters; ++i) s += kAscii[pick(26)];
  return s;
}

// A production carried out by a person of some type: two levels of nesting.
void denseDescription(int indent) {
  line(indent, "<P108B_was_produced_by>" + shortId("p"));
  inClass(indent + 1, "E12 Production");
  line(indent + 1, "<P14_carried_out_by>" + shortId("a"));
  inClass(indent + 2, "E21 Person");
  literal(indent + 2, "P2_has_type", shortId("t"));
  line(indent + 1, "</P14_carried_out_by>");
  line(indent, "</P108B_was_produced_by>");
}

void denseBlock() {
  line(1, "<CRM_Entity>" + shortId("o"));
  inClass(2, kObjectClasses[pick(4)]);
  unsigned n = 1 + pick(4);
  for (unsigned i = 0; i < n; ++i) {
    switch (pick(8)) {
      case 0: literal(2, "P3_has_note", shortText()); break;
      case 1: denseDescription(2); break;
      case 2: literal(2, "P55_has_current_location", shortId("l")); break;
      default: literal(2, "P2_has_type", shortId("t")); break;
    }
  }
  line(1, "</CRM_Entity>");
}

void flush(std::FILE* f) {
  if (!doc.empty() && std::fwrite(doc.data(), 1, doc.size(), f) != doc.size()) {
    std::perror("gen: write");
    std::exit(1);
  }
  doc.clear();
}

}  // namespace

int main(int argc, char** argv) {
  bool dense = argc >= 2 && std::string(argv[1]) == "--dense";
  if (dense) {
    argv++;
    argc--;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s [--dense] SIZE_MB [OUT]\n", argv[0]);
    return 2;
  }
  double mb = std::strtod(argv[1], nullptr);
  if (!(mb > 0)) {
    std::fprintf(stderr, "gen: size must be positive\n");
    return 2;
  }
  std::FILE* f = argc == 3 ? std::fopen(argv[2], "wb") : stdout;
  if (!f) {
    std::perror(argv[2]);
    return 1;
  }
  const unsigned long long goal = static_cast<unsigned long long>(mb * 1e6);
  unsigned long long written = 0;

  line(0, "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>");
  line(0, "<!DOCTYPE CRMset SYSTEM \"CRMset.dtd\">");
  line(0, "<CRMset>");
  while (written + doc.size() < goal) {
    if (dense) denseBlock();
    else entityBlock();
    if (doc.size() >= (1u << 20)) {
      written += doc.size();
      flush(f);
    }
  }
  line(0, "</CRMset>");
  flush(f);
  if ((f != stdout && std::fclose(f) != 0) || (f == stdout && std::fflush(f) != 0)) {
    std::perror("gen: close");
    return 1;
  }
  return 0;
}
