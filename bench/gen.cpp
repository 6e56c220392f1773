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

std::uint64_t estat = 0x9E3779B97F4A7C15ull;

std::uint64_t seguent() {
  estat ^= estat << 13;
  estat ^= estat >> 7;
  estat ^= estat << 17;
  return estat;
}

// A number in [0, n); the slight modulo bias does not matter here.
unsigned triar(unsigned n) { return static_cast<unsigned>((seguent() >> 32) % n); }

const char* const kClassesObjecte[] = {"E22 Man-Made_Object", "E84 Information_Carrier",
                                       "E78 Collection", "E24 Physical_Man-Made_Thing"};
const char* const kClassesSegona[] = {"E55 Type", "E71 Man-Made_Thing", "E19 Physical_Object"};
const char* const kBase = "http://collections.example.org/museum/";

// Greek small and capital letters of ISO-8859-7, and accented Latin-1 letters.
const unsigned char kGrec[] = {0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB,
                               0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                               0xF8, 0xF9, 0xDC, 0xDD, 0xDE, 0xDF, 0xC1, 0xC4, 0xD3};
const unsigned char kLlati[] = {0xE0, 0xE1, 0xE2, 0xE7, 0xE8, 0xE9, 0xEA, 0xED, 0xF1, 0xF3,
                                0xF6, 0xFA, 0xFC, 0xC9, 0xC7};
const char kAscii[] = "abcdefghijklmnopqrstuvwxyz";

std::string doc;

void linia(int sagnat, const std::string& s) {
  doc.append(static_cast<std::size_t>(sagnat) * 2, ' ');
  doc += s;
  doc += "\r\n";
}

std::string id(const char* tipus) {
  return std::string(kBase) + tipus + "/" + std::to_string(triar(100000)) + "." +
         std::to_string(triar(100));
}

// A note of up to a few hundred bytes; now and then over two lines.
std::string nota() {
  std::string s;
  unsigned paraules = 1 + triar(40);
  unsigned alfabet = triar(3);  // Greek, Latin-1 accented or mostly plain
  for (unsigned w = 0; w < paraules; ++w) {
    if (w > 0) s += (triar(25) == 0) ? "\r\n" : " ";
    unsigned lletres = 1 + triar(10);
    for (unsigned i = 0; i < lletres; ++i) {
      unsigned r = triar(4);
      if (alfabet == 0 && r != 0)
        s += static_cast<char>(kGrec[triar(sizeof kGrec)]);
      else if (alfabet == 1 && r == 0)
        s += static_cast<char>(kLlati[triar(sizeof kLlati)]);
      else
        s += kAscii[triar(26)];
    }
  }
  s += '.';
  return s;
}

void literal(int sagnat, const char* prop, const std::string& text) {
  linia(sagnat, std::string("<") + prop + ">" + text + "</" + prop + ">");
}

void referencia(int sagnat, const char* prop, const char* tipus) {
  literal(sagnat, prop, id(tipus));
}

void classe(int sagnat, const char* c) { linia(sagnat, std::string("<in_class>") + c + "</in_class>"); }

void descripcioNiuada(int sagnat, int profunditat);

// One property of an object: a reference, a note, a value or a nested description.
void propietatObjecte(int sagnat, int profunditat) {
  switch (triar(10)) {
    case 0: case 1: referencia(sagnat, "P2_has_type", "type"); break;
    case 2: case 3: literal(sagnat, "P3_has_note", nota()); break;
    case 4: referencia(sagnat, "P108_has_produced", "object"); break;
    case 5: referencia(sagnat, "P55_has_current_location", "place"); break;
    case 6: literal(sagnat, "P57_has_number_of_parts", std::to_string(1 + triar(12))); break;
    case 7: literal(sagnat, "P90_has_value", std::to_string(triar(1000)) + "." + std::to_string(triar(10))); break;
    default: descripcioNiuada(sagnat, profunditat); break;
  }
}

// A reference property whose target is described in place.
void descripcioNiuada(int sagnat, int profunditat) {
  struct Tipus { const char* prop; const char* classe; const char* cami; };
  static const Tipus kTipus[] = {
      {"P108B_was_produced_by", "E12 Production", "production"},
      {"P14_carried_out_by", "E21 Person", "actor"},
      {"P7_took_place_at", "E53 Place", "place"},
      {"P43_has_dimension", "E54 Dimension", "dimension"},
      {"P4_has_time-span", "E52 Time-Span", "timespan"}};
  const Tipus& t = kTipus[triar(5)];
  linia(sagnat, std::string("<") + t.prop + ">" + id(t.cami));
  classe(sagnat + 1, t.classe);
  unsigned n = triar(4);
  for (unsigned i = 0; i < n; ++i) {
    if (profunditat < 2 && triar(4) == 0)
      descripcioNiuada(sagnat + 1, profunditat + 1);
    else if (triar(2) == 0)
      literal(sagnat + 1, "P3_has_note", nota());
    else
      referencia(sagnat + 1, "P2_has_type", "type");
  }
  linia(sagnat, std::string("</") + t.prop + ">");
}

void blocEntitat() {
  linia(1, "<CRM_Entity>" + id("object"));
  classe(2, kClassesObjecte[triar(4)]);
  if (triar(3) == 0) classe(2, kClassesSegona[triar(3)]);
  unsigned n = 2 + triar(7);
  for (unsigned i = 0; i < n; ++i) propietatObjecte(2, 0);
  linia(1, "</CRM_Entity>");
  doc += "\r\n";
}

std::string idCurt(const char* tipus) { return std::string("urn:x:") + tipus + std::to_string(triar(100000)); }

std::string textCurt() {
  std::string s;
  unsigned lletres = 2 + triar(8);
  for (unsigned i = 0; i < lletres; ++i) s += kAscii[triar(26)];
  return s;
}

// A production carried out by a person of some type: two levels of nesting.
void descripcioDensa(int sagnat) {
  linia(sagnat, "<P108B_was_produced_by>" + idCurt("p"));
  classe(sagnat + 1, "E12 Production");
  linia(sagnat + 1, "<P14_carried_out_by>" + idCurt("a"));
  classe(sagnat + 2, "E21 Person");
  literal(sagnat + 2, "P2_has_type", idCurt("t"));
  linia(sagnat + 1, "</P14_carried_out_by>");
  linia(sagnat, "</P108B_was_produced_by>");
}

void blocDens() {
  linia(1, "<CRM_Entity>" + idCurt("o"));
  classe(2, kClassesObjecte[triar(4)]);
  unsigned n = 1 + triar(4);
  for (unsigned i = 0; i < n; ++i) {
    switch (triar(8)) {
      case 0: literal(2, "P3_has_note", textCurt()); break;
      case 1: descripcioDensa(2); break;
      case 2: literal(2, "P55_has_current_location", idCurt("l")); break;
      default: literal(2, "P2_has_type", idCurt("t")); break;
    }
  }
  linia(1, "</CRM_Entity>");
}

void buidar(std::FILE* f) {
  if (!doc.empty() && std::fwrite(doc.data(), 1, doc.size(), f) != doc.size()) {
    std::perror("gen: write");
    std::exit(1);
  }
  doc.clear();
}

}  // namespace

int main(int argc, char** argv) {
  bool dens = argc >= 2 && std::string(argv[1]) == "--dense";
  if (dens) {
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
  const unsigned long long objectiu = static_cast<unsigned long long>(mb * 1e6);
  unsigned long long escrits = 0;

  linia(0, "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>");
  linia(0, "<!DOCTYPE CRMset SYSTEM \"CRMset.dtd\">");
  linia(0, "<CRMset>");
  while (escrits + doc.size() < objectiu) {
    if (dens) blocDens();
    else blocEntitat();
    if (doc.size() >= (1u << 20)) {
      escrits += doc.size();
      buidar(f);
    }
  }
  linia(0, "</CRMset>");
  buidar(f);
  if ((f != stdout && std::fclose(f) != 0) || (f == stdout && std::fflush(f) != 0)) {
    std::perror("gen: close");
    return 1;
  }
  return 0;
}
