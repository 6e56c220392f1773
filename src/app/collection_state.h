// What a collection run keeps: its exports, each with its names and where
// it goes, and the run's own settings, dataset and counts. The files of the
// run share it: collection.cpp lists the exports and runs them,
// export_input.cpp opens one, small_export.cpp and large_export.cpp convert
// and write one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/format_options.h"
#include "app/input_file.h"
#include "app/joined_output.h"
#include "app/options.h"
#include "app/progress.h"
#include "pipeline/config.h"

enum class Mode { Check, Folder, Joined };

struct Export {
  std::string name;    // the input, as listed
  std::string shown;   // its name in a line of standard error
  std::string outputShown;
  std::string output;  // -d: its output path
  std::string graph;   // its graph, empty for the format's default
  bool large = true;   // converted through the pipeline
  std::uint64_t size = 0;
};

struct Collection {
  const CommandLine* cl = nullptr;
  Mode mode = Mode::Check;
  Settings cfg;
  OutputFormat format = OutputFormat::RdfXml;
  std::vector<Export> exports;
  std::uint64_t smallLimit = 0;   // inputs up to this size are converted whole on one thread
  std::uint64_t outputLimit = 0;  // and their output held up to this size
  JoinedOutput joined;
  Progress progress;
  std::uint64_t converted = 0, failed = 0;
};

// The output settings of export `i`: its graph and blank node labels.
OutputSettings settingsFor(const Collection& c, std::size_t i);
// Opens export `e`'s input; fails through `error` as openInput does, for
// one export of many: the record is the caller's.
void openExport(const Collection& c, const Export& e, InputFile& in);
void closeExport(InputFile& in);
