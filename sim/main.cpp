// SPDX-License-Identifier: GPL-3.0-or-later
// velmor-sim: the instrument on a pseudo-terminal, for trying Velmor without the hardware.
#include "velmorsim/Cli.h"
#include "velmorsim/PtyFront.h"

#include "VelmorVersion.h"

#include <exception>
#include <iostream>

int main(int argc, char **argv) {
  using namespace velmorsim;
  const CliResult cli = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!cli.ok) {
    std::cerr << "velmor-sim: " << cli.error << "\nTry 'velmor-sim --help'." << std::endl;
    return 2;
  }
  if (cli.config.help) {
    std::cout << usageText();
    return 0;
  }
  if (cli.config.version) {
    std::cout << "velmor-sim " VELMOR_VERSION "\n" VELMOR_VERSION_NOTICE;
    return 0;
  }
  try {
    Instrument instrument(cli.config.options);
    return servePty(instrument, {cli.config.dir, cli.config.port}, std::cout, std::cerr);
  } catch (const std::exception &e) {
    std::cerr << "velmor-sim: " << e.what() << std::endl;
    return 2;
  }
}
