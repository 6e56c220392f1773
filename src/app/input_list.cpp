#include "app/input_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/export_report.h"
#include "app/input_file.h"
#include "base/error.h"
#include "base/platform.h"

namespace {

bool endsWith(const std::string& s, const char* tail) {
  std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool isDocumentName(const std::string& name) { return endsWith(name, ".crm") || endsWith(name, ".xml"); }

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder.back();
#ifdef _WIN32
  if (last == '\\') return folder + name;
#endif
  return last == '/' ? folder + name : folder + "/" + name;
}

void addFolder(const std::string& folder, std::vector<std::string>& out) {
  std::vector<FolderEntry> entries;
  if (!listFolder(folder, entries)) error("Error reading input folder " + shownName(folder) + "\n", 1);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  for (const FolderEntry& e : entries) {
    if (e.folder) addFolder(joined(folder, e.name), out);
    else if (e.regular && isDocumentName(e.name)) out.push_back(joined(folder, e.name));
  }
}

void addInput(const std::string& name, std::vector<std::string>& out) {
  if (!isStandardStream(name.c_str()) && isFolder(name.c_str())) addFolder(name, out);
  else out.push_back(name);
}

// The whole list, as GNU tools read one: names each ended by a NUL, the last
// one maybe not.
std::string readList(const char* list) {
  bool standard = isStandardStream(list);
  std::FILE* f = standard ? stdin : std::fopen(list, "rb");
  if (!f) error(std::string("Error in opening input file ") + list + "\n", 1);
  std::string bytes;
  char buf[65536];
  for (;;) {
    long k = readFrom(f, false, buf, sizeof buf, 0);
    if (k < 0) error(std::string("Error reading input file ") + list + "\n", 1);
    if (k == 0) break;
    bytes.append(buf, static_cast<std::size_t>(k));
  }
  if (!standard) std::fclose(f);
  return bytes;
}

}  // namespace

std::vector<std::string> listInputs(const std::vector<const char*>& args, const char* files0From) {
  std::vector<std::string> out;
  if (!files0From) {
    for (const char* a : args) addInput(a, out);
    return out;
  }
  std::string bytes = readList(files0From);
  std::size_t at = 0, number = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) end = bytes.size();
    number++;
    std::string name = bytes.substr(at, end - at);
    if (name.empty())
      error(std::string("crmset2rdf: ") + files0From + ":" + std::to_string(number) +
                ": invalid zero-length file name\n",
            0);
    if (isStandardStream(files0From) && isStandardStream(name.c_str()))
      error("crmset2rdf: when reading file names from standard input, no file name of '-' allowed\n", 0);
    addInput(name, out);
    at = end + 1;
  }
  return out;
}

std::string fileNameOf(const std::string& path) {
#ifdef _WIN32
  std::size_t at = path.find_last_of("/\\");
#else
  std::size_t at = path.rfind('/');
#endif
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string outputFileName(const std::string& input, OutputFormat f) {
  std::string name = fileNameOf(input);
  if (isDocumentName(name)) name.resize(name.size() - 4);
  switch (f) {
    case OutputFormat::RdfXml:
    case OutputFormat::RdfXmlUtf8: return name + ".rdf";
    case OutputFormat::NTriples: return name + ".nt";
    case OutputFormat::Turtle: return name + ".ttl";
    case OutputFormat::NQuads: return name + ".nq";
    case OutputFormat::TriG: return name + ".trig";
  }
  return name;
}

std::string percentEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}
