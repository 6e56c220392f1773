// The scanner and the writer with tiny blocks: whatever the block size, the
// tags and texts read and the bytes written must be those of the default
// block size. Tiny blocks put CR LF pairs, tags and texts across every block
// end, and make a retraction follow right after a flush.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

#include "error.h"
#include "run.h"
#include "scanner.h"
#include "translator.h"

// The program's `error` exits; here a failure becomes an exception carrying
// the message, after keeping the output as the program does.
struct Fallada : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void error(const char* miss, int) {
  abocarSortidaPendent();
  throw Fallada(miss);
}

namespace {

// Every read or write of a block is a system call, so "large" stays modest.
const std::size_t kMides[] = {2, 3, 4, 5, 6, 7, 8, 9, 4096};

std::FILE* entradaDe(const std::string& bytes) {
  std::FILE* f = std::tmpfile();
  if (!f) throw std::runtime_error("tmpfile");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

std::string contingut(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char b[4096];
  std::size_t n;
  while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
  return s;
}

// Reads the document the way the run loop does, without translating: each
// start tag other than the root's is followed by a text. Returns every tag and
// text read, each marked by its kind, and the failure if there is one.
std::vector<std::string> llegirTot(const std::string& doc, std::size_t mida) {
  obrirEntrada(entradaDe(doc), "in", mida);
  std::vector<std::string> vist;
  std::string tag, text;
  try {
    vist.push_back(std::string("b:") + static_cast<char>(saltaBlancs()));
    for (;;) {
      llegirTag(tag);
      vist.push_back("t:" + tag);
      if (tag == "/CRMset") break;
      if (tag != "CRMset" && !tag.empty() && tag[0] != '/') {
        llegirString(text);
        vist.push_back("s:" + text);
      }
    }
  } catch (const Fallada& f) {
    vist.push_back(std::string("e:") + f.what());
  }
  tancarEntrada();
  return vist;
}

struct Resultat {
  std::string sortida;
  std::string missatge;
  bool operator==(const Resultat& o) const { return sortida == o.sortida && missatge == o.missatge; }
};

// A whole conversion with the given block sizes for the input and the output.
// tancarSortida closes its stream, so the output goes to a named temporary
// file whose bytes are read back afterwards.
Resultat convertirAFitxer(const std::string& doc, std::size_t midaIn, std::size_t midaOut) {
  char nom[] = "/tmp/buffer_testXXXXXX";
  int fd = mkstemp(nom);
  if (fd < 0) throw std::runtime_error("mkstemp");
  std::FILE* out = fdopen(fd, "wb");
  reiniciarTraductor();
  inicialitzarPila();
  obrirEntrada(entradaDe(doc), "in", midaIn);
  obrirSortida(out, nom, midaOut);
  Resultat r;
  try {
    convertir();
    tancarSortida();
  } catch (const Fallada& f) {
    r.missatge = f.what();
    if (fOut.fitxer) {
      std::fclose(fOut.fitxer);
      fOut.fitxer = nullptr;
    }
  }
  tancarEntrada();
  std::FILE* f = std::fopen(nom, "rb");
  r.sortida = contingut(f);
  std::fclose(f);
  std::remove(nom);
  return r;
}

// Small deterministic documents from pieces that stress the scanner: CR LF
// pairs, lone CRs, zero bytes, bytes above 0x7F, blanks inside tags.
std::uint32_t estat = 12345;
unsigned triar(unsigned n) {
  estat = estat * 1103515245u + 12345u;
  return (estat >> 16) % n;
}

std::string textAtzar() {
  // Piece 9 is a zero byte, which a C string cannot hold.
  static const char* const kTrossos[] = {"a", "id7", "\r\n", "\r", "  ", "\t", "\xe1\xe2\xe9",
                                         "\n", "x y", "", "\r\r\n"};
  std::string s = "v";
  unsigned n = triar(8);
  for (unsigned i = 0; i < n; ++i) {
    unsigned k = triar(11);
    if (k == 9) s += '\0';
    else s += kTrossos[k];
  }
  return s;
}

std::string documentAtzar() {
  std::string d = "<?xml version=\"1.0\"?>\r\n<CRMset>\r\n";
  unsigned entitats = 1 + triar(4);
  for (unsigned e = 0; e < entitats; ++e) {
    d += "<CRM_Entity>" + textAtzar() + "\r\n  <in_class>E22 Man-Made_Object</in_class>\r\n";
    if (triar(2)) d += "  <in_class>E55\r\nType</in_class>";
    unsigned props = triar(6);
    for (unsigned p = 0; p < props; ++p) {
      switch (triar(4)) {
        case 0: d += "  <P3_has_note>" + textAtzar() + "</P3_has_note>\r\n"; break;
        case 1: d += "  <P2_has_type>" + textAtzar() + "</P2_has_type>\r\n"; break;
        case 2:
          d += "  <P14_carried_out_by>" + textAtzar() + "\r\n    <in_class>E21 Person</in_class>" +
               "<P3_has_note>" + textAtzar() + "</P3_has_note>\r\n  </P14_carried_out_by>\r\n";
          break;
        default: d += "  <P4_a\r\nb>" + textAtzar() + "<P3_has_value>1</P3_has_value></P4_a\r\nb>"; break;
      }
    }
    d += "</CRM_Entity>\r\n";
  }
  return d + "</CRMset>\r\n";
}

std::vector<std::string> documents() {
  std::vector<std::string> v = {
      "<CRMset></CRMset>",
      "\r\n\r\n  \t<CRMset>\r\n<CRM_Entity>id1\r\n<in_class>E7 Widget</in_class>\r\n</CRM_Entity>\r\n</CRMset>",
      "<CRMset><CRM_Entity>a<in_class>E1 A</in_class><P4_links_to>id2</P4_links_to></CRM_Entity></CRMset>",
      "<CRMset><CRM_Entity>a<in_class>E1 A</in_class><P4_b>id4<P3_has_note>n\r\n\r\n</P3_has_note></P4_b>"
      "</CRM_Entity></CRMset>",
      "<CRMset>\r<CRM_Entity>\ra\r\r\n<in_class>E1\r\nA \r\n </in_class></CRM_Entity></CRMset>",
      std::string("<CRMset><CRM_Entity>a\0b<in_class>E1 A</in_class><P2_x\0y>t\0u</P2_x></CRM_Entity></CRMset>", 88),
      "<CRMset><CRM_Entity>a<in_class>E Widget</in_class></CRM_Entity></CRMset>",
      "<CRMset></CRM_Entity></CRMset>",
      "<CRMset><CRM_Entity>a<in_class>E1 A</in_class><P1",
  };
  // A tag and a text longer than the largest block tried, with CR LF pairs.
  std::string lloc(10000, 'q');
  for (std::size_t i = 100; i < lloc.size(); i += 409) lloc.replace(i, 2, "\r\n");
  v.push_back("<CRMset><CRM_Entity>" + lloc + "<in_class>E1 A</in_class><P3_has_note>" + lloc +
              "</P3_has_note><P9_" + lloc + ">x</P9></CRM_Entity></CRMset>");
  for (int i = 0; i < 60; ++i) v.push_back(documentAtzar());
  return v;
}

TEST(Scanner, SameTagsAndTextsForEveryBlockSize) {
  for (const std::string& doc : documents()) {
    const std::vector<std::string> esperat = llegirTot(doc, kMidaBlocEntrada);
    for (std::size_t mida : kMides) {
      EXPECT_EQ(llegirTot(doc, mida), esperat) << "block size " << mida << ", document of "
                                                << doc.size() << " bytes";
    }
  }
}

TEST(Scanner, CrLfSplitAtEveryPlace) {
  // One blank run, tag and text, each with a CR LF pair shifted across the
  // first block end one byte at a time.
  for (std::size_t desp = 0; desp < 12; ++desp) {
    std::string pad(desp, ' ');
    std::string doc = pad + "\r\n<CRMset>" + "<CRM_Entity>" + pad + "i\r\nd\r\n  <in\r\n_class>E1 A</in\r\n_class>" +
                      "</CRMset>";
    const std::vector<std::string> esperat = llegirTot(doc, kMidaBlocEntrada);
    for (std::size_t mida : kMides) EXPECT_EQ(llegirTot(doc, mida), esperat) << mida << " " << desp;
  }
}

TEST(Writer, SameBytesForEveryBlockSize) {
  for (const std::string& doc : documents()) {
    const Resultat esperat = convertirAFitxer(doc, kMidaBlocEntrada, kMidaBlocSortida);
    // Each size on each side, against the default and a tiny size on the other.
    for (std::size_t a : kMides) {
      for (std::size_t b : {kMidaBlocEntrada, std::size_t{3}, a}) {
        for (auto [in, out] : {std::pair{a, b}, std::pair{b, a}}) {
          Resultat r = convertirAFitxer(doc, in, out);
          EXPECT_EQ(r.sortida, esperat.sortida) << "blocks " << in << " in, " << out << " out";
          EXPECT_EQ(r.missatge, esperat.missatge) << "blocks " << in << " in, " << out << " out";
        }
      }
    }
  }
}

TEST(Writer, RetractionRightAfterAFlush) {
  // With an output block of n bytes, a flush leaves three bytes; shifting the
  // output one byte at a time puts a pending property start's last bytes at
  // every place around a flush.
  for (std::size_t desp = 0; desp < 16; ++desp) {
    std::string doc = "<CRMset><CRM_Entity>i" + std::string(desp, 'd') +
                      "<in_class>E1 A</in_class><P4_a>x</P4_a><P5_b>y<P3_has_note>n</P3_has_note></P5_b>"
                      "</CRM_Entity></CRMset>";
    const Resultat esperat = convertirAFitxer(doc, kMidaBlocEntrada, kMidaBlocSortida);
    EXPECT_TRUE(esperat.missatge.empty());
    for (std::size_t out : kMides) {
      Resultat r = convertirAFitxer(doc, kMidaBlocEntrada, out);
      EXPECT_EQ(r.sortida, esperat.sortida) << out << " " << desp;
      EXPECT_EQ(r.missatge, esperat.missatge);
    }
  }
}

TEST(Writer, KnownBytesWithTinyBlocks) {
  // An absolute check, so that a fault shared by every block size shows too.
  const std::string doc =
      "<CRMset><CRM_Entity>id1<in_class>E7 Widget</in_class><P4_links_to>id2</P4_links_to>"
      "</CRM_Entity></CRMset>";
  const std::string cap =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\r\n<rdf:RDF xml:lang=\"en\" xmlns:rdf=\""
      "http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\""
      " xmlns:crm=\"";
  for (std::size_t out : kMides) {
    Resultat r = convertirAFitxer(doc, 3, out);
    ASSERT_EQ(r.sortida.compare(0, cap.size(), cap), 0) << out;
    const std::string cos =
        "\">\r\n\r\n<crm:E7.Widget rdf:about=\"id1\">\r\n<crm:P4.links_to rdf:resource=\"id2\"/>\r\n"
        "</crm:E7.Widget>\r\n</rdf:RDF>";
    ASSERT_GE(r.sortida.size(), cos.size());
    EXPECT_EQ(r.sortida.substr(r.sortida.size() - cos.size()), cos) << out;
  }
}

}  // namespace
