// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmorsim/Cli.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace velmorsim {
namespace {

bool toInt(const std::string &s, int &v) {
  const char *end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  return ec == std::errc() && p == end && !s.empty();
}

bool toDouble(const std::string &s, double &v) {
  if (s.empty()) return false;
  char *end = nullptr;
  errno = 0;
  v = std::strtod(s.c_str(), &end);
  return errno == 0 && end == s.c_str() + s.size() && std::isfinite(v);
}

std::string joined(const std::vector<std::string> &names) {
  std::string s;
  for (const auto &n : names) s += (s.empty() ? "" : "|") + n;
  return s;
}

// The tube names for the usage text, a few to a line so that the text and the manual page
// made from it keep to 80 columns.
std::string tubeList() {
  std::string s;
  const auto names = tubeNames();
  for (size_t i = 0; i < names.size(); ++i)
    s += (i == 0 ? "" : i % 7 == 0 ? ",\n                        " : ", ") + names[i];
  return s;
}

// The grid-current parameters of the triodes, one line each.
std::string gridTable() {
  std::string s;
  for (const auto &name : tubeNames()) {
    const TubeParams &p = tubeParams(*tubeFromName(name));
    if (p.pentode || name != p.name) continue; // aliases and pentodes: nothing new
    char line[160];
    std::snprintf(line, sizeof line, "                          %-8s D %-5g CG %-4g XI %-5g KG %g\n", p.name, p.gridD,
                  p.gridCg, p.gridXi, p.gridKg);
    s += line;
  }
  return s;
}

} // namespace

std::string usageText() {
  return "Usage: velmor-sim [options]\n"
         "Simulates the Velmor tube-curve instrument on a pseudo-terminal linked as DIR/comN,\n"
         "so Velmor started in DIR can open \"Com Port N\" without the instrument.\n"
         "When the port is ready the link path is printed on one line.\n"
         "\n"
         "  --dir DIR             where to create the link comN (default: current directory)\n"
         "  --port N              link name comN, N from 1 to 10 (default 1)\n"
         "  --tube NAME           " + tubeList() + " (default 12AX7)\n"
         "  --wiring W            how the tube sits in the socket (default: pentode for\n"
         "                        pentodes, triode otherwise):\n"
         "                        triode: anode on the anode supply (a pentode triode-strapped);\n"
         "                        double: double triode, section 2 on the screen supply;\n"
         "                        pentode: anode, screen and grid on their own supplies;\n"
         "                        posgrid: the screen supply drives the control grid (+Vg modes)\n"
         "  --grid-law L          the positive grid's current in the posgrid wiring of a triode:\n"
         "                        division (default): the cathode current (Koren's, plus the\n"
         "                        grid's own diode drive P (1 - Va/sqrt(KVB + Va^2)),\n"
         "                        P = Vg^3/(Vg^2 + 1)) divides between grid and anode as\n"
         "                        Vgs^XI : D Va^XI, Vgs = ln(1 + exp(CG Vg))/CG, so the grid\n"
         "                        takes more as the anode falls towards it;\n"
         "                        vg: Ig = Vg^1.5 / KG from Vg alone, the anode current\n"
         "                        Koren's at that grid (pentodes always)\n"
         "                        per tube (CG in 1/V, KG in V^1.5/A):\n"
         + gridTable() +
         "  --timing T            instant (default) or 9600: each byte takes its time on a\n"
         "                        9600-baud line, both ways\n"
         "  --latency-ms X        USB adapter latency added per turnaround, milliseconds (default 0)\n"
         "  --log FILE            append every complete command received, one per line\n"
         "  --supply V            the instrument's supply voltage (default 18.66); values outside\n"
         "                        17..22 V make Velmor fall back to 19.0 V\n"
         "  --heater-tau S        time constant of the cathode warming up, seconds (default 3;\n"
         "                        0: emission follows the heater at once)\n"
         "  --spread SEED         one tube of the type as a batch gives them: MU scattered by up\n"
         "                        to 3 %, KG1 by up to 8 % (section 2 of a double triode a\n"
         "                        little further), the same for every run with that seed;\n"
         "                        0 (default): the type's published parameters\n"
         "  --wear F              the cathode's wear, 0 (default, new) to 1 (worn out): the\n"
         "                        emission left is 1 - F^2, and it falls faster when the\n"
         "                        heater is turned down (a life test tells it)\n"
         "Faults (bytes counted from 1 since start; the escape byte is not counted):\n"
         "  --wrong-echo-at K     echo byte K wrongly (once)\n"
         "  --no-echo-from K      from byte K on send nothing at all (no echo, no result)\n"
         "  --cut-result-after K  send only the first K characters of each result (0: none)\n"
         "  --cut-result-index N  cut only the N-th result (counted from 1), not every one\n"
         "  --vanish-after N      the port disappears after the N-th complete command\n"
         "  -h, --help            show this text\n"
         "  --version             show the version\n"
         "Stop it with Ctrl+C; the link is removed on exit.\n";
}

CliResult parseCommandLine(const std::vector<std::string> &args) {
  CliResult r;
  CliConfig &c = r.config;
  Options &o = c.options;
  bool wiringGiven = false;
  auto fail = [&](std::string msg) {
    r.ok = false;
    r.error = std::move(msg);
    return r;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool hasValue = false;
    if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (name == "-h" || name == "--help") {
      c.help = true;
      continue;
    }
    if (name == "--version") {
      c.version = true;
      continue;
    }
    static const char *const kWithValue[] = {"--dir", "--port", "--tube", "--wiring", "--grid-law", "--timing",
                                             "--latency-ms", "--log", "--supply", "--heater-tau", "--spread", "--wear",
                                             "--wrong-echo-at", "--no-echo-from", "--cut-result-after",
                                             "--cut-result-index", "--vanish-after"};
    bool known = false;
    for (const char *k : kWithValue) known = known || name == k;
    if (!known) return fail("unknown option '" + args[i] + "'");
    if (!hasValue) {
      if (i + 1 >= args.size()) return fail(name + " needs a value");
      value = args[++i];
    }

    auto count = [&](int min, int max, int &target) {
      int v;
      if (!toInt(value, v) || v < min || v > max) {
        r.error = name + " needs a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                  ", not '" + value + "'";
        return false;
      }
      target = v;
      return true;
    };
    auto volts = [&](double min, double max, const char *what, double &target) {
      double v;
      if (!toDouble(value, v) || v < min || v > max) {
        r.error = name + " needs " + what + ", not '" + value + "'";
        return false;
      }
      target = v;
      return true;
    };

    bool good = true;
    if (name == "--dir") {
      if (value.empty()) return fail("--dir needs a directory");
      c.dir = value;
    } else if (name == "--port") {
      good = count(1, 10, c.port);
    } else if (name == "--tube") {
      auto t = tubeFromName(value);
      if (!t) return fail("unknown tube '" + value + "'; known: " + joined(tubeNames()));
      o.tube = *t;
    } else if (name == "--wiring") {
      auto w = wiringFromName(value);
      if (!w) return fail("unknown wiring '" + value + "'; known: triode|double|pentode|posgrid");
      o.wiring = *w;
      wiringGiven = true;
    } else if (name == "--grid-law") {
      auto l = gridLawFromName(value);
      if (!l) return fail("unknown grid law '" + value + "'; known: division|vg");
      o.gridLaw = *l;
    } else if (name == "--timing") {
      if (value == "instant") o.timing.baud9600 = false;
      else if (value == "9600") o.timing.baud9600 = true;
      else return fail("--timing is instant or 9600, not '" + value + "'");
    } else if (name == "--latency-ms") {
      double ms = 0;
      good = volts(0.0, 500.0, "milliseconds from 0 to 500", ms);
      o.timing.latencySeconds = ms / 1000.0;
    } else if (name == "--log") {
      if (value.empty()) return fail("--log needs a file name");
      o.logPath = value;
    } else if (name == "--supply") {
      good = volts(1.0, 40.0, "a voltage from 1 to 40", o.supplyVolts);
    } else if (name == "--heater-tau") {
      good = volts(0.0, 3600.0, "seconds from 0 to 3600", o.heaterTauSeconds);
    } else if (name == "--wear") {
      good = volts(0.0, 1.0, "a number from 0 (a new cathode) to 1 (worn out)", o.wear);
    } else if (name == "--spread") {
      int seed = 0;
      good = count(0, 1 << 30, seed);
      o.spreadSeed = unsigned(seed);
    } else if (name == "--wrong-echo-at") {
      good = count(1, 1 << 30, o.faults.wrongEchoAt);
    } else if (name == "--no-echo-from") {
      good = count(1, 1 << 30, o.faults.noEchoFrom);
    } else if (name == "--cut-result-after") {
      good = count(0, 37, o.faults.cutResultAfter);
    } else if (name == "--cut-result-index") {
      good = count(1, 1 << 30, o.faults.cutResultIndex);
    } else if (name == "--vanish-after") {
      good = count(1, 1 << 30, o.faults.vanishAfter);
    }
    if (!good) return fail(r.error);
  }

  const bool pentode = tubeParams(o.tube).pentode;
  if (!wiringGiven) o.wiring = pentode ? Wiring::Pentode : Wiring::Triode;
  if (o.wiring == Wiring::Pentode && !pentode)
    return fail(std::string(tubeParams(o.tube).name) + " is a triode: use --wiring triode, double or posgrid");
  if (o.wiring == Wiring::Double && pentode)
    return fail(std::string(tubeParams(o.tube).name) + " is a pentode: use --wiring pentode, triode or posgrid");
  if (o.faults.cutResultIndex > 0 && o.faults.cutResultAfter < 0)
    return fail("--cut-result-index needs --cut-result-after");
  r.ok = true;
  return r;
}

} // namespace velmorsim
