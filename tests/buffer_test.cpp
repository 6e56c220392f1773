// The whole conversion with tiny blocks, buffers and pieces: whatever the
// input block, the fragment buffer, the writer block, the number of workers
// and the piece size, the bytes written, the message and the outcome must be
// those of one worker with the default sizes. Tiny blocks put CR LF pairs,
// tags and texts across every block end and make a retraction follow right
// after a hand-over or a write; tiny pieces cut the input at nearly every
// entity block.

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "conversion_result_printing.h"
#include "memory_conversion.h"

namespace {

using Sortida = memoria::Resultat;

std::string descriu(const Configuracio& c) {
  std::ostringstream os;
  os << c.workers << " workers, pieces " << c.pieceSize << ", blocks " << c.inputBlock << " in, "
     << c.outputBlock << " out, fragments " << c.fragmentBuffer;
  return os.str();
}

Sortida convertir(const std::string& doc, const Configuracio& cfg, std::size_t limit = SIZE_MAX) {
  Sortida s = memoria::convertir(doc.data(), doc.size(), cfg, limit);
  EXPECT_LE(s.tancaments, 1) << descriu(cfg);
  return s;
}

// Under ThreadSanitizer every conversion is some ten times slower. What it
// looks at lies in the hand-overs between the threads, which the workers and
// pieces below give whatever the block sizes: there, fewer block sizes.
#if defined(__SANITIZE_THREAD__)
#define AMB_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define AMB_TSAN 1
#endif
#endif
#ifdef AMB_TSAN
const std::size_t kMidesEntrada[] = {1, 7};
const std::size_t kMidesFragments[] = {4, 9};
const std::size_t kMidesSortida[] = {5, 9};
const std::size_t kBlocsEscriptor[] = {7};
#else
const std::size_t kMidesEntrada[] = {1, 2, 3, 7};
const std::size_t kMidesFragments[] = {4, 5, 9};
const std::size_t kMidesSortida[] = {4, 5, 9};
const std::size_t kBlocsEscriptor[] = {4, 7, 64};
#endif

// Workers and piece sizes tried: one worker has no pieces.
struct Repartiment {
  int workers;
  std::size_t pieceSize;
};
const Repartiment kRepartiments[] = {{1, 1 << 20}, {2, 1}, {2, 5}, {2, 64}, {4, 1}, {4, 5}, {4, 64}};

// Every small size with every other, against one worker with the defaults.
void totesLesMides(const std::string& doc) {
  const Sortida esperat = convertir(doc, Configuracio{});
  for (std::size_t in : kMidesEntrada) {
    for (std::size_t frag : kMidesFragments) {
      for (std::size_t out : kMidesSortida) {
        for (const Repartiment& rep : kRepartiments) {
          Configuracio cfg;
          cfg.workers = rep.workers;
          cfg.pieceSize = rep.pieceSize;
          cfg.inputBlock = in;
          cfg.fragmentBuffer = frag;
          cfg.outputBlock = out;
          ASSERT_EQ(convertir(doc, cfg), esperat) << descriu(cfg) << ", document of " << doc.size() << " bytes";
        }
      }
    }
  }
}

// Small deterministic documents from parts that stress the scanner and the
// cuts: CR LF pairs, lone CRs, zero bytes, bytes above 0x7F, blanks inside
// tags, nested descriptions, entity ends the clean state cannot take.
std::uint32_t estat = 12345;
unsigned triar(unsigned n) {
  estat = estat * 1103515245u + 12345u;
  return (estat >> 16) % n;
}

std::string textAtzar() {
  // Part 9 is a zero byte, which a C string cannot hold.
  static const char* const kParts[] = {"a", "id7", "\r\n", "\r", "  ", "\t", "\xe1\xe2\xe9",
                                       "\n", "x y", "", "\r\r\n"};
  std::string s = "v";
  unsigned n = triar(8);
  for (unsigned i = 0; i < n; ++i) {
    unsigned k = triar(11);
    if (k == 9) s += '\0';
    else s += kParts[k];
  }
  return s;
}

std::string documentAtzar() {
  std::string d = "<?xml version=\"1.0\"?>\r\n<CRMset>\r\n";
  unsigned entitats = 1 + triar(6);
  for (unsigned e = 0; e < entitats; ++e) {
    d += "<CRM_Entity>" + textAtzar() + "\r\n  <in_class>E22 Man-Made_Object</in_class>\r\n";
    if (triar(2)) d += "  <in_class>E55\r\nType</in_class>";
    unsigned props = triar(6);
    for (unsigned p = 0; p < props; ++p) {
      switch (triar(6)) {
        case 0: d += "  <P3_has_note>" + textAtzar() + "</P3_has_note>\r\n"; break;
        case 1: d += "  <P2_has_type>" + textAtzar() + "</P2_has_type>\r\n"; break;
        case 2:
          d += "  <P14_carried_out_by>" + textAtzar() + "\r\n    <in_class>E21 Person</in_class>" +
               "<P3_has_note>" + textAtzar() + "</P3_has_note>\r\n  </P14_carried_out_by>\r\n";
          break;
        case 3:
          // An entity block inside a description: fine in context, never
          // from the clean state.
          d += "  <P46_is_composed_of>\r\n<CRM_Entity>" + textAtzar() +
               "<in_class>E19 Thing</in_class></CRM_Entity></P46_is_composed_of>\r\n";
          break;
        case 4: d += "  <P4_a\r\nb>" + textAtzar() + "<P3_has_value>1</P3_has_value></P4_a\r\nb>"; break;
        default: d += "  <P5_pending>" + textAtzar() + (triar(2) ? "\r\n" : "\r"); break;
      }
    }
    d += "</CRM_Entity>";
    d += triar(3) ? "\r\n" : triar(2) ? "\r" : "";
  }
  return d + "</CRMset>\r\n";
}

std::vector<std::string> documents() {
  std::vector<std::string> v = {
      "<CRMset></CRMset>",
      "\r\n\r\n  \t<CRMset>\r\n<CRM_Entity>id1\r\n<in_class>E7 Widget</in_class>\r\n</CRM_Entity>\r\n</CRMset>",
      "<CRMset><CRM_Entity>a<in_class>E1 A</in_class><P4_links_to>id2</P4_links_to></CRM_Entity>"
      "<CRM_Entity>b<in_class>E2 B</in_class></CRM_Entity></CRMset>",
      "<CRMset><CRM_Entity>a<in_class>E1 A</in_class><P4_b>id4<P3_has_note>n\r\n\r\n</P3_has_note></P4_b>"
      "</CRM_Entity><CRM_Entity>b<in_class>E2 B</in_class><P4_c>id5 \r\n <CRM_Entity>c</CRM_Entity></CRMset>",
      "<CRMset>\r<CRM_Entity>\ra\r\r\n<in_class>E1\r\nA \r\n </in_class></CRM_Entity>\r<CRM_Entity>b"
      "<in_class>E1 B</in_class></CRM_Entity></CRMset>",
      std::string("<CRMset><CRM_Entity>a\0b<in_class>E1 A</in_class><P2_x\0y>t\0u</P2_x></CRM_Entity></CRMset>", 88),
      // Failures: in the first piece, in a later one, past the document end.
      "<CRMset><CRM_Entity>a<in_class>E Widget</in_class></CRM_Entity></CRMset>",
      "<CRMset><CRM_Entity>a<in_class>E1 A</in_class></CRM_Entity><CRM_Entity>b<in_class>E2 B</in_class>"
      "</CRM_Entity><CRM_Entity>c<in_class>x</in_class></CRM_Entity></CRMset>",
      "<CRMset></CRM_Entity></CRMset>",
      "<CRMset><CRM_Entity>a<in_class>E1 A</in_class></CRM_Entity><CRM_Entity>b<in_class>E1 A</in_class><P1",
      "<CRMset><CRM_Entity>a<in_class>E1 A</in_class></CRM_Entity></CRMset><CRM_Entity></CRM_Entity><CRM_Ent",
      // Entity starts inside a tag text and in the prologue.
      "<CRM_Entity><CRMset><CRM_Entity>a<in_class>E1 A</in_class><P4_x<CRM_Entity>>i</P4_x<CRM_Entity>>"
      "</CRM_Entity><CRM_Entity>b<in_class>E2 B</in_class></CRM_Entity></CRMset>",
  };
  // A tag and a text longer than the largest block tried, with CR LF pairs.
  std::string lloc(3000, 'q');
  for (std::size_t i = 100; i < lloc.size(); i += 409) lloc.replace(i, 2, "\r\n");
  v.push_back("<CRMset><CRM_Entity>" + lloc + "<in_class>E1 A</in_class><P3_has_note>" + lloc +
              "</P3_has_note><P9_" + lloc + ">x</P9></CRM_Entity><CRM_Entity>b<in_class>E1 B</in_class>"
              "</CRM_Entity></CRMset>");
  // A CR LF pair shifted one byte at a time across the first block ends,
  // between tags, in a tag and in a text.
  for (std::size_t desp = 0; desp < 10; ++desp) {
    std::string pad(desp, ' ');
    v.push_back(pad + "\r\n<CRMset>" + "<CRM_Entity>" + pad + "i\r\nd\r\n  <in\r\n_class>E1 A</in\r\n_class>" +
                pad + "\r\n</CRM_Entity>" + pad + "\r\n<CRM_Entity>j</CRM_Entity></CRMset>");
  }
  for (int i = 0; i < 40; ++i) v.push_back(documentAtzar());
  return v;
}

TEST(Conversion, SameOutcomeForEveryBlockBufferAndPiece) {
  for (const std::string& doc : documents()) {
    totesLesMides(doc);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Conversion, RetractionRightAfterAWrite) {
  // With a writer block of n bytes, a write leaves three bytes; shifting the
  // output one byte at a time puts a pending property start's last bytes at
  // every place around a write and a hand-over.
  for (std::size_t desp = 0; desp < 12; ++desp) {
    std::string doc = "<CRMset><CRM_Entity>i" + std::string(desp, 'd') +
                      "<in_class>E1 A</in_class><P4_a>x</P4_a><P5_b>y<P3_has_note>n</P3_has_note></P5_b>"
                      "</CRM_Entity><CRM_Entity>j<in_class>E1 A</in_class><P5_b>y<P3_has_note>n</P3_has_note>"
                      "</P5_b></CRM_Entity></CRMset>";
    totesLesMides(doc);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Conversion, WriteFailureMetAtTheSamePlace) {
  // An output that fills up after every number of bytes: the bytes written,
  // the message and the outcome of one worker, whatever the pieces and the
  // fragment buffers; only the writer block decides where a write happens.
  const std::string docs[] = {
      "<CRMset><CRM_Entity>a<in_class>E1 A</in_class><P4_x>b</P4_x></CRM_Entity><CRM_Entity>c"
      "<in_class>E2 B</in_class><P5_y>d<P3_has_note>n</P3_has_note></P5_y></CRM_Entity></CRMset>",
      "<CRMset><CRM_Entity>a<in_class>E1 A</in_class></CRM_Entity><CRM_Entity>c<in_class>E2 B</in_class>"
      "<P5_y>d</P5_y></CRM_Entity><CRM_Entity>e<in_class>bad</in_class></CRMset>",
  };
  for (const std::string& doc : docs) {
    const std::size_t total = convertir(doc, Configuracio{}).bytes.size();
    for (std::size_t out : kBlocsEscriptor) {
      for (std::size_t limit = 0; limit <= total; ++limit) {
        Configuracio u;
        u.outputBlock = out;
        const Sortida esperat = convertir(doc, u, limit);
        if (limit < total) {
          // Short of room the run fails, for that or for the input's own
          // failure.
          EXPECT_TRUE(esperat.fallat) << "room for " << limit << " of " << total;
          EXPECT_TRUE(esperat.miss == "Error writing output file out.rdf\n: No space left on device\n" ||
                      esperat.miss == "Error in entity name bad\n")
              << esperat.miss;
        }
        for (const Repartiment& rep : kRepartiments) {
          Configuracio cfg = u;
          cfg.workers = rep.workers;
          cfg.pieceSize = rep.pieceSize;
          cfg.fragmentBuffer = 4 + limit % 5;
          cfg.inputBlock = 1 + limit % 3;
          ASSERT_EQ(convertir(doc, cfg, limit), esperat) << descriu(cfg) << ", room for " << limit;
        }
      }
    }
  }
}

TEST(Conversion, KnownBytesWithTinyBlocks) {
  // An absolute check, so that a fault shared by every configuration shows too.
  const std::string doc =
      "<CRMset><CRM_Entity>id1<in_class>E7 Widget</in_class><P4_links_to>id2</P4_links_to>"
      "</CRM_Entity>\r\n<CRM_Entity>id3<in_class>E8 Gadget</in_class></CRM_Entity></CRMset>";
  const std::string esperat =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\r\n<rdf:RDF xml:lang=\"en\" xmlns:rdf=\""
      "http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\""
      " xmlns:crm=\"http://www.cidoc-crm.org/docs/xml_to_rdfs/CIDOC_v3.3.2.rdfs#\">\r\n\r\n"
      "<crm:E7.Widget rdf:about=\"id1\">\r\n<crm:P4.links_to rdf:resource=\"id2\"/>\r\n"
      "</crm:E7.Widget>\r\n<crm:E8.Gadget rdf:about=\"id3\">\r\n</crm:E8.Gadget>\r\n</rdf:RDF>";
  for (const Repartiment& rep : kRepartiments) {
    Configuracio cfg;
    cfg.workers = rep.workers;
    cfg.pieceSize = rep.pieceSize;
    cfg.inputBlock = 3;
    cfg.fragmentBuffer = 4;
    cfg.outputBlock = 5;
    Sortida r = convertir(doc, cfg);
    EXPECT_FALSE(r.fallat) << r.miss;
    EXPECT_EQ(r.bytes, esperat) << descriu(cfg);
  }
}

}  // namespace

TEST(Conversion, FuzzSeedsAndReproducers) {
  // The fuzz target's checks over its seeds and every saved reproducer, so
  // that they hold in every build, not only in a fuzzing one.
  int seen = 0;
  for (const char* folder : {CRMSET2RDF_FUZZ_DIR "/seeds", CRMSET2RDF_FUZZ_DIR "/crashes"}) {
    DIR* d = opendir(folder);
    ASSERT_NE(d, nullptr) << folder;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string path = std::string(folder) + "/" + e->d_name;
      std::ifstream f(path, std::ios::binary);
      std::string doc((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      EXPECT_EQ(fuzzcheck::comprovar(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()), "") << path;
      seen++;
    }
    closedir(d);
  }
  EXPECT_GT(seen, 10);
}
