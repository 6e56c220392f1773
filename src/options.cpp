/*
 * Turns the command line into one action and its file names. Options are all read first, then the
 * files are counted, and whatever fits no accepted form keeps the Usage action that CommandLine
 * starts with.
 */
#include "options.h"

#include <getopt.h>

#include <cstring>

// A const array is local to its source file by default; the extern declaration in options.h,
// included above, is what lets other files link to it.
const char kHelpText[] =
    "Usage: crmset2rdf [OPTIONS] IN OUT\n"
    "       crmset2rdf --check IN\n"
    "Converts IN, a CRMset document (instances of the CIDOC CRM in a small\n"
    "XML-like element language), into OUT, an RDF/XML document in the vocabulary\n"
    "of the RDFS encoding of CIDOC CRM 3.3.2.\n"
    "\n"
    "Arguments:\n"
    "  IN             the CRMset document; - reads standard input\n"
    "  OUT            the RDF/XML document, created or replaced; - writes standard\n"
    "                 output\n"
    "\n"
    "Options:\n"
    "      --check    convert IN without writing anything and report the first\n"
    "                 problem as IN:LINE:COLUMN: MESSAGE, or the entity blocks and\n"
    "                 statements of a good document\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end of the options: a later argument that starts with - is\n"
    "                 a file name\n"
    "\n"
    "Environment:\n"
    "  CRMSET2RDF_THREADS=N      conversion workers (default: the cores this\n"
    "                            process may use, at most 8)\n"
    "  CRMSET2RDF_PIECE=BYTES    the nominal size of the pieces the input is cut\n"
    "                            into for the workers (default 524288)\n"
    "\n"
    "Exit status: 0 after a complete run, 1 after any failure.\n"
    "Manual page: man crmset2rdf\n";

CommandLine parseCommandLine(int argc, char** argv) {
  // Above any character value, so it cannot clash with a short option's letter.
  enum { kCheck = 256 };
  static const option kLong[] = {
      {"check", no_argument, nullptr, kCheck},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  CommandLine cl;
  bool check = false, help = false, version = false;
  // Silences getopt_long's own messages.
  opterr = 0;
  for (;;) {
    int o = getopt_long(argc, argv, "hV", kLong, nullptr);
    if (o == -1) break;
    switch (o) {
      case kCheck: check = true; break;
      case 'h': help = true; break;
      case 'V': version = true; break;
      // Returns at once, so "-h --bad" is Usage even though help was already seen.
      default: return cl;  // Usage
    }
  }
  // Help and version win over the files and --check, as with other tools;
  // an unknown option was refused as soon as it was met.
  if (help) {
    cl.action = Action::Help;
    return cl;
  }
  if (version) {
    cl.action = Action::Version;
    return cl;
  }
  // getopt_long leaves optind at the first file argument: for "crmset2rdf --check a", argc is 3
  // and optind 2, so one file. A lone "-" counts as a file.
  int files = argc - optind;
  // The count must fit the mode: --check with two files, or one file without it, falls through as
  // Usage.
  if (check && files == 1) {
    cl.action = Action::Check;
    // Points into argv, no copy is made.
    cl.input = argv[optind];
  } else if (!check && files == 2) {
    cl.action = Action::Convert;
    cl.input = argv[optind];
    cl.output = argv[optind + 1];
  }
  return cl;
}
