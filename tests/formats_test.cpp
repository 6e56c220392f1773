// Every format gives the same bytes, message and outcome whatever the
// number of workers, the piece size and the block sizes: speculative pieces
// label their blank nodes and close their Turtle groups alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/charset.h"
#include "conversion_result_printing.h"
#include "memory_conversion.h"

namespace {

std::uint32_t state = 99;
unsigned pick(unsigned n) {
  state = state * 1103515245u + 12345u;
  return (state >> 16) % n;
}

// Identifiers absolute, relative, fragment-only and empty; texts with Greek
// letters, references, bare '&', line ends of every kind.
std::string ident() {
  static const char* const k[] = {"http://x/o?a=1&b=2", "obj/1", "#f", "", "../up", "http://x/\xe1%20",
                                  "a&amp;b", "http://x/./a/../b"};
  return k[pick(8)];
}
std::string text() {
  static const char* const k[] = {"n", "\xe1\xe2 \xb6", "&lt;&#233;&", "l1\r\nl2", "a\rb", "\"q\" \\ ]]>", ""};
  return k[pick(7)];
}

std::string document(bool failing) {
  std::string d = "<?xml version=\"1.0\"?>\r\n<CRMset>\r\n";
  unsigned blocks = 1 + pick(6);
  for (unsigned e = 0; e < blocks; ++e) {
    d += "<CRM_Entity>" + ident() + "\r\n<in_class>E22 Man-Made Object</in_class>";
    if (pick(2)) d += "<in_class>E55 Type</in_class>";
    for (unsigned p = pick(6); p > 0; --p) {
      switch (pick(5)) {
        case 0: d += "<P3_has_note>" + text() + "</P3_has_note>\r\n"; break;
        case 1: d += "<P2_has_type>" + ident() + "</P2_has_type>\r\n"; break;
        case 2:
          d += "<P14_carried_out_by>" + ident() + "<in_class>E21 Person</in_class><P3_has_note>" + text() +
               "</P3_has_note></P14_carried_out_by>\r\n";
          break;
        case 3:
          d += "<P46_is_composed_of>" + ident() + "<P2_has_type>" + ident() +
               "</P2_has_type></P46_is_composed_of>\r\n";
          break;
        default: d += "<P4_x/>\r\n"; break;
      }
    }
    if (failing && e == blocks / 2) d += "<P3_has_note>bad \x01</P3_has_note>";
    d += "</CRM_Entity>\r\n";
  }
  return d + "</CRMset>\r\n";
}

in_memory::MemoryRun convert(const std::string& doc, Settings cfg, const OutputSettings& out) {
  cfg.output = out;
  return in_memory::convert(doc.data(), doc.size(), cfg);
}

struct Split {
  int workers;
  std::size_t piece, blockIn, fragments;
};
const Split kSplits[] = {{2, 1, 7, 9}, {4, 1, 1, 4}, {4, 5, 7, 9}, {4, 64, 3, 5}, {3, 300, 7, 64}};

void sameEverywhere(const std::string& doc, const OutputSettings& out) {
  const in_memory::MemoryRun want = convert(doc, Settings{}, out);
  for (const Split& s : kSplits) {
    Settings cfg;
    cfg.workers = s.workers;
    cfg.pieceSize = s.piece;
    cfg.inputBlock = s.blockIn;
    cfg.fragmentBuffer = s.fragments;
    ASSERT_EQ(convert(doc, cfg, out), want) << s.workers << " workers, pieces " << s.piece;
  }
}

OutputSettings settings(OutputFormat f, Encoding e, bool base) {
  OutputSettings s;
  s.format = f;
  s.input = e;
  s.base = "http://b.example/d/doc";
  s.baseGiven = base;
  return s;
}

TEST(Formats, SameOutputForEveryWorkerCount) {
  for (int i = 0; i < 40; i++) {
    std::string doc = document(i % 5 == 4);
    for (OutputFormat f : {OutputFormat::NTriples, OutputFormat::Turtle, OutputFormat::RdfXmlUtf8})
      sameEverywhere(doc, settings(f, Encoding::Iso8859_7, i % 2 == 0));
    // The same document in UTF-8, and read from UTF-8.
    std::string utf8;
    ASSERT_EQ(appendTranscoded(utf8, makeByteMap(kIso8859_7, Target::Utf8), doc), std::string::npos);
    for (OutputFormat f : {OutputFormat::RdfXml, OutputFormat::NTriples})
      sameEverywhere(utf8, settings(f, Encoding::Utf8, true));
  }
}

// Blank node labels numbered in order of first use: they are input
// offsets, which differ between encodings.
in_memory::MemoryRun renumbered(in_memory::MemoryRun r) {
  std::string out, label;
  std::vector<std::string> seen;
  const std::string& s = r.bytes;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 3, "_:b") != 0) {
      out += s[i++];
      continue;
    }
    std::size_t j = i + 3;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') j++;
    label = s.substr(i, j - i);
    std::size_t k = std::find(seen.begin(), seen.end(), label) - seen.begin();
    if (k == seen.size()) seen.push_back(label);
    out += "_:n" + std::to_string(k);
    i = j;
  }
  r.bytes = out;
  return r;
}

// Read from UTF-8, a document gives the triples it gives from ISO-8859-7,
// and its RDF/XML the same bytes.
TEST(Formats, EveryEncodingTheSameTriples) {
  for (int i = 0; i < 40; i++) {
    std::string doc = document(false);
    std::string utf8;
    appendTranscoded(utf8, makeByteMap(kIso8859_7, Target::Utf8), doc);
    for (OutputFormat f : {OutputFormat::RdfXml, OutputFormat::RdfXmlUtf8, OutputFormat::NTriples,
                           OutputFormat::Turtle})
      ASSERT_EQ(renumbered(convert(utf8, Settings{}, settings(f, Encoding::Utf8, true))),
                renumbered(convert(doc, Settings{}, settings(f, Encoding::Iso8859_7, true))))
          << "format " << static_cast<int>(f) << "\n" << doc;
  }
}

}  // namespace
