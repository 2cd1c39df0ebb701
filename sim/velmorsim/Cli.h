// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of velmor-sim.
#include "velmorsim/Instrument.h"

#include <string>
#include <vector>

namespace velmorsim {

struct CliConfig {
  Options options;
  std::string dir = ".";
  int port = 1;
  bool help = false;
  bool version = false;
};

struct CliResult {
  bool ok = false;
  CliConfig config;
  std::string error; // one line, for the user
};

// args without the program name.
CliResult parseCommandLine(const std::vector<std::string> &args);
std::string usageText();

} // namespace velmorsim
