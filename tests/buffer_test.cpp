// The whole conversion with tiny blocks, buffers and pieces: whatever the
// input block, the fragment buffer, the writer block, the number of workers
// and the piece size, the bytes written, the message and the outcome must be
// those of one worker with the default sizes. Tiny blocks put CR LF pairs,
// tags and texts across every block end and make a retraction follow right
// after a hand-over or a write; tiny pieces cut the input at nearly every
// entity block.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <new>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "conversion_result_printing.h"
#include "memory_conversion.h"

namespace {

using MemoryRun = in_memory::MemoryRun;

std::string describe(const Settings& c) {
  std::ostringstream os;
  os << c.workers << " workers, pieces " << c.pieceSize << ", blocks " << c.inputBlock << " in, "
     << c.outputBlock << " out, fragments " << c.fragmentBuffer;
  return os.str();
}

MemoryRun convert(const std::string& doc, const Settings& cfg, std::size_t limit = SIZE_MAX,
                  bool closeFails = false) {
  MemoryRun s = in_memory::convert(doc.data(), doc.size(), cfg, limit, closeFails);
  EXPECT_LE(s.closes, 1) << describe(cfg);
  return s;
}

// Under ThreadSanitizer every conversion is some ten times slower. What it
// looks at lies in the hand-overs between the threads, which the workers and
// pieces below give whatever the block sizes: there, fewer block sizes.
#if defined(__SANITIZE_THREAD__)
#define WITH_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WITH_TSAN 1
#endif
#endif
#ifdef WITH_TSAN
const std::size_t kInputSizes[] = {1, 7};
const std::size_t kFragmentSizes[] = {4, 9};
const std::size_t kOutputSizes[] = {5, 9};
const std::size_t kWriterBlocks[] = {7};
#else
const std::size_t kInputSizes[] = {1, 2, 3, 7};
const std::size_t kFragmentSizes[] = {4, 5, 9};
const std::size_t kOutputSizes[] = {4, 5, 9};
const std::size_t kWriterBlocks[] = {4, 7, 64};
#endif

// Workers and piece sizes tried: one worker has no pieces.
struct WorkSplit {
  int workers;
  std::size_t pieceSize;
};
const WorkSplit kWorkSplits[] = {{1, 1 << 20}, {2, 1}, {2, 5}, {2, 64}, {4, 1}, {4, 5}, {4, 64}};

// Every small size with every other, against one worker with the defaults.
void allSizes(const std::string& doc) {
  const MemoryRun expected = convert(doc, Settings{});
  for (std::size_t in : kInputSizes) {
    for (std::size_t frag : kFragmentSizes) {
      for (std::size_t out : kOutputSizes) {
        for (const WorkSplit& rep : kWorkSplits) {
          Settings cfg;
          cfg.workers = rep.workers;
          cfg.pieceSize = rep.pieceSize;
          cfg.inputBlock = in;
          cfg.fragmentBuffer = frag;
          cfg.outputBlock = out;
          ASSERT_EQ(convert(doc, cfg), expected) << describe(cfg) << ", document of " << doc.size() << " bytes";
        }
      }
    }
  }
}

// Small deterministic documents from parts that stress the scanner and the
// cuts: CR LF pairs, lone CRs, zero bytes, bytes above 0x7F, blanks inside
// tags, nested descriptions, entity ends the clean state cannot take.
std::uint32_t rngState = 12345;
unsigned pick(unsigned n) {
  rngState = rngState * 1103515245u + 12345u;
  return (rngState >> 16) % n;
}

std::string randomText() {
  // Part 9 is a zero byte, which a C string cannot hold.
  static const char* const kParts[] = {"a", "id7", "\r\n", "\r", "  ", "\t", "\xe1\xe2\xe9",
                                       "\n", "x y", "", "\r\r\n"};
  std::string s = "v";
  unsigned n = pick(8);
  for (unsigned i = 0; i < n; ++i) {
    unsigned k = pick(11);
    if (k == 9) s += '\0';
    else s += kParts[k];
  }
  return s;
}

std::string randomDocument() {
  std::string d = "<?xml version=\"1.0\"?>\r\n<CRMset>\r\n";
  unsigned entities = 1 + pick(6);
  for (unsigned e = 0; e < entities; ++e) {
    d += "<CRM_Entity>" + randomText() + "\r\n  <in_class>E22 Man-Made_Object</in_class>\r\n";
    if (pick(2)) d += "  <in_class>E55\r\nType</in_class>";
    unsigned propertyCount = pick(6);
    for (unsigned p = 0; p < propertyCount; ++p) {
      switch (pick(6)) {
        case 0: d += "  <P3_has_note>" + randomText() + "</P3_has_note>\r\n"; break;
        case 1: d += "  <P2_has_type>" + randomText() + "</P2_has_type>\r\n"; break;
        case 2:
          d += "  <P14_carried_out_by>" + randomText() + "\r\n    <in_class>E21 Person</in_class>" +
               "<P3_has_note>" + randomText() + "</P3_has_note>\r\n  </P14_carried_out_by>\r\n";
          break;
        case 3:
          // An entity block inside a description: fine in context, never
          // from the clean state.
          d += "  <P46_is_composed_of>\r\n<CRM_Entity>" + randomText() +
               "<in_class>E19 Thing</in_class></CRM_Entity></P46_is_composed_of>\r\n";
          break;
        case 4: d += "  <P4_a\r\nb>" + randomText() + "<P3_has_value>1</P3_has_value></P4_a\r\nb>"; break;
        default: d += "  <P5_pending>" + randomText() + (pick(2) ? "\r\n" : "\r"); break;
      }
    }
    d += "</CRM_Entity>";
    d += pick(3) ? "\r\n" : pick(2) ? "\r" : "";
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
  std::string filler(3000, 'q');
  for (std::size_t i = 100; i < filler.size(); i += 409) filler.replace(i, 2, "\r\n");
  v.push_back("<CRMset><CRM_Entity>" + filler + "<in_class>E1 A</in_class><P3_has_note>" + filler +
              "</P3_has_note><P9_" + filler + ">x</P9></CRM_Entity><CRM_Entity>b<in_class>E1 B</in_class>"
              "</CRM_Entity></CRMset>");
  // A CR LF pair shifted one byte at a time across the first block ends,
  // between tags, in a tag and in a text.
  for (std::size_t padSize = 0; padSize < 10; ++padSize) {
    std::string pad(padSize, ' ');
    v.push_back(pad + "\r\n<CRMset>" + "<CRM_Entity>" + pad + "i\r\nd\r\n  <in\r\n_class>E1 A</in\r\n_class>" +
                pad + "\r\n</CRM_Entity>" + pad + "\r\n<CRM_Entity>j</CRM_Entity></CRMset>");
  }
  for (int i = 0; i < 40; ++i) v.push_back(randomDocument());
  return v;
}

TEST(Conversion, SameOutcomeForEveryBlockBufferAndPiece) {
  for (const std::string& doc : documents()) {
    allSizes(doc);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Conversion, RetractionRightAfterAWrite) {
  // With a writer block of n bytes, a write leaves three bytes; shifting the
  // output one byte at a time puts a pending property start's last bytes at
  // every place around a write and a hand-over.
  for (std::size_t padSize = 0; padSize < 12; ++padSize) {
    std::string doc = "<CRMset><CRM_Entity>i" + std::string(padSize, 'd') +
                      "<in_class>E1 A</in_class><P4_a>x</P4_a><P5_b>y<P3_has_note>n</P3_has_note></P5_b>"
                      "</CRM_Entity><CRM_Entity>j<in_class>E1 A</in_class><P5_b>y<P3_has_note>n</P3_has_note>"
                      "</P5_b></CRM_Entity></CRMset>";
    allSizes(doc);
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
    const std::size_t total = convert(doc, Settings{}).bytes.size();
    for (std::size_t out : kWriterBlocks) {
      for (std::size_t limit = 0; limit <= total; ++limit) {
        Settings u;
        u.outputBlock = out;
        const MemoryRun expected = convert(doc, u, limit);
        if (limit < total) {
          // Short of room the run fails, for that or for the input's own
          // failure.
          EXPECT_TRUE(expected.failed) << "room for " << limit << " of " << total;
          EXPECT_TRUE(expected.miss == "Error writing output file out.rdf\n: No space left on device\n" ||
                      expected.miss == "Error in entity name bad\n")
              << expected.miss;
        }
        for (const WorkSplit& rep : kWorkSplits) {
          Settings cfg = u;
          cfg.workers = rep.workers;
          cfg.pieceSize = rep.pieceSize;
          cfg.fragmentBuffer = 4 + limit % 5;
          cfg.inputBlock = 1 + limit % 3;
          ASSERT_EQ(convert(doc, cfg, limit), expected) << describe(cfg) << ", room for " << limit;
        }
      }
    }
  }
}

TEST(Conversion, FailedCloseFailsTheRun) {
  // Every byte was written, but the output's close fails: the run fails with
  // the close's report and the system's reason, after one close, whatever
  // the workers and blocks.
  const std::string doc =
      "<CRMset><CRM_Entity>a<in_class>E1 A</in_class><P4_x>b</P4_x></CRM_Entity><CRM_Entity>c"
      "<in_class>E2 B</in_class><P3_has_note>n</P3_has_note></CRM_Entity></CRMset>";
  const MemoryRun good = convert(doc, Settings{});
  ASSERT_FALSE(good.failed);
  for (std::size_t out : kWriterBlocks) {
    for (const WorkSplit& rep : kWorkSplits) {
      Settings cfg;
      cfg.outputBlock = out;
      cfg.workers = rep.workers;
      cfg.pieceSize = rep.pieceSize;
      const MemoryRun r = convert(doc, cfg, SIZE_MAX, true);
      EXPECT_TRUE(r.failed) << describe(cfg);
      EXPECT_EQ(r.miss, "Error closing output file out.rdf\n: Input/output error\n") << describe(cfg);
      EXPECT_EQ(r.bytes, good.bytes) << describe(cfg);
      EXPECT_EQ(r.closes, 1) << describe(cfg);
    }
  }
}

TEST(Conversion, KnownBytesWithTinyBlocks) {
  // An absolute check, so that a fault shared by every configuration shows too.
  const std::string doc =
      "<CRMset><CRM_Entity>id1<in_class>E7 Widget</in_class><P4_links_to>id2</P4_links_to>"
      "</CRM_Entity>\r\n<CRM_Entity>id3<in_class>E8 Gadget</in_class></CRM_Entity></CRMset>";
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\r\n<rdf:RDF xml:lang=\"en\" xmlns:rdf=\""
      "http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\""
      " xmlns:crm=\"http://www.cidoc-crm.org/docs/xml_to_rdfs/CIDOC_v3.3.2.rdfs#\">\r\n\r\n"
      "<crm:E7.Widget rdf:about=\"id1\">\r\n<crm:P4.links_to rdf:resource=\"id2\"/>\r\n"
      "</crm:E7.Widget>\r\n<crm:E8.Gadget rdf:about=\"id3\">\r\n</crm:E8.Gadget>\r\n</rdf:RDF>";
  for (const WorkSplit& rep : kWorkSplits) {
    Settings cfg;
    cfg.workers = rep.workers;
    cfg.pieceSize = rep.pieceSize;
    cfg.inputBlock = 3;
    cfg.fragmentBuffer = 4;
    cfg.outputBlock = 5;
    MemoryRun r = convert(doc, cfg);
    EXPECT_FALSE(r.failed) << r.miss;
    EXPECT_EQ(r.bytes, expected) << describe(cfg);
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
      EXPECT_EQ(fuzzcheck::checkDocument(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()), "") << path;
      seen++;
    }
    closedir(d);
  }
  EXPECT_GT(seen, 10);
}

namespace {

// An output whose every write of bytes runs out of memory, as the making of
// a temporary output file may; its opening call (no parts) succeeds.
bool writeOutOfMemory(void*, const char* const*, const std::size_t*, std::size_t n) {
  if (n > 0) throw std::bad_alloc();
  return true;
}

bool closeNothing(void*) { return true; }

}  // namespace

TEST(Conversion, OutOfMemoryInEveryWriteEndsTheRun) {
  // The bytes still held are written once more on the way out and run out
  // of memory again: the run must still stop its threads and report "Not
  // enough memory", not unwind past them (a hang or an abort). Run on a
  // thread of its own, so that a hang fails the test instead of stalling it.
  std::string doc = "<CRMset>";
  for (int i = 0; i < 200; i++)
    doc += "<CRM_Entity>id" + std::to_string(i) + "<in_class>E7 Widget</in_class><P3_has_note>n</P3_has_note>"
           "</CRM_Entity>";
  doc += "</CRMset>";
  for (int workers : {1, 4, 8}) {
    Settings cfg;
    cfg.workers = workers;
    cfg.pieceSize = 64;
    cfg.outputBlock = 16;
    auto outcome = std::make_shared<std::promise<std::string>>();
    std::future<std::string> done = outcome->get_future();
    std::thread([doc, cfg, outcome] {
      in_memory::MemorySource source{doc.data(), doc.size()};
      Writer w;
      openWriter(w, OutputTarget{writeOutOfMemory, closeNothing, nullptr, "out.rdf"}, cfg.outputBlock);
      try {
        ::RunResult r = runConversion(cfg, InputSource{in_memory::readMemory, &source, "in.crm", false}, w);
        outcome->set_value(r.failed && r.position == kOutOfMemory ? "out of memory" : "no failure reported");
      } catch (const std::bad_alloc&) {
        outcome->set_value("std::bad_alloc escaped the run");
      } catch (...) {
        outcome->set_value("an exception escaped the run");
      }
    }).detach();
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << workers << " workers: the run did not end";
      std::fflush(nullptr);
      std::_Exit(1);  // its threads are stuck: the process cannot end otherwise
    }
    EXPECT_EQ(done.get(), "out of memory") << workers << " workers";
  }
}
