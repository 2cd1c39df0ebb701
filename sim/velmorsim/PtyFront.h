// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serves an Instrument on a pseudo-terminal whose slave is linked as DIR/comN, so the program
// opens it like any serial port. POSIX only.
#include "velmorsim/Instrument.h"

#include <iosfwd>
#include <string>

namespace velmorsim {

struct PtyConfig {
  std::string dir = ".";
  int port = 1;
};

// Runs until SIGINT/SIGTERM or until the "port vanishes" fault fires. Prints the link path
// on `out` (one line, flushed) once the port is ready and messages on `err`. Returns the
// process exit code.
int servePty(Instrument &instrument, const PtyConfig &config, std::ostream &out, std::ostream &err);

} // namespace velmorsim
