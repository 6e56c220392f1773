// The inputs of a run over many: the arguments, with each folder replaced by
// the documents in it, or the names read from a list; and the names that
// follow from an input's file name.
#pragma once

#include <string>
#include <vector>

#include "formats/format.h"

// The inputs that `args` name, or the NUL-separated names read from
// `files0From` ("-" is standard input) when it is given. A folder stands for
// its regular files ending in .crm or .xml, its subfolders' too (not those
// reached through a link), in byte order of their names, each subfolder's in
// its place. A folder or list that cannot be read, or an empty name in the
// list, ends the run through `error`.
std::vector<std::string> listInputs(const std::vector<const char*>& args, const char* files0From);

// The last segment of `path`.
std::string fileNameOf(const std::string& path);

// The file name of an input's output: its own with the format's extension
// in place of .crm or .xml (added after any other ending).
std::string outputFileName(const std::string& input, OutputFormat f);

// `text` with every byte but RFC 3986's unreserved characters written as
// %XX (upper-case hex digits).
std::string percentEncoded(const std::string& text);
