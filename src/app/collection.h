// A run over many inputs: one output for each into a folder (-d), one
// dataset of them all (-o), or a check of each (--check IN...). Each export
// is converted all or nothing, and the run goes on past a failed one.
#pragma once

#include <string>

#include "app/options.h"

// Runs the collection the command line asks for and returns the exit
// status: 0 when every export was converted. A command line that turns out
// wrong once the inputs are listed (--graph with many) leaves its problem
// in `usage` and returns -1, before anything is converted.
int runCollection(const CommandLine& cl, std::string& usage);
