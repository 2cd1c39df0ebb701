// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instrument as seen from its end of the serial line: it echoes every byte, takes
// 18-character commands, sets its supplies, measures the tube and answers the measure and
// ping commands with a 38-character result. No threads and no clock of its own: the caller
// says when each byte arrives, so tests can run it on a fake clock.
#include "velmorsim/TubeModel.h"

#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmorsim {

// How the tube sits in the socket.
enum class Wiring {
  Triode,  // anode on the anode supply; a pentode is triode-strapped (screen tied to anode)
  Double,  // double triode: section 1 on the anode supply, section 2 on the screen supply
  Pentode, // anode, screen and control grid each on their own supply
  PosGrid, // the screen supply drives the control grid ("+Vg"); the negative grid supply is
           // not connected, a pentode is triode-strapped
};

// How a triode's positive grid draws current in the +Vg wiring.
enum class GridLaw {
  VgOnly,   // Ig from Vg alone (Vg^1.5 / gridKg); the anode current is Koren's at that grid
  Division, // the cathode current divides between grid and anode (dividedTriodeCurrents)
};
std::optional<GridLaw> gridLawFromName(std::string_view name);

std::optional<Wiring> wiringFromName(std::string_view name);
const char *wiringName(Wiring wiring);

// What the pty front does to the timing of the bytes it sends back. The in-process
// Instrument ignores it: it answers at once.
struct WireTiming {
  bool baud9600 = false;       // each byte takes 10 bit times on the line, both ways
  double latencySeconds = 0.0; // USB adapter latency, once per turnaround
};

// Injected faults. Bytes are counted from 1 over the instrument's life (the escape byte does
// not count); 0 or a negative value switches a fault off.
struct Faults {
  int wrongEchoAt = 0;     // the echo of this byte is wrong (once)
  int noEchoFrom = 0;      // from this byte on the instrument sends nothing at all
  int cutResultAfter = -1; // results stop after this many characters (0: no result)
  int cutResultIndex = 0;  // only the n-th result is cut (counted from 1); 0: every result
  int vanishAfter = 0;     // the port vanishes once this many commands have been answered
};

// The instrument's own deviations, the ones the program's calibration factors undo: with
// the program's factors set to these values, what it asks for is what the tube gets.
struct Deviations {
  double anodeVolts = 1.0, screenVolts = 1.0, gridVolts = 1.0;
  double anodeCurrent = 1.0, screenCurrent = 1.0;
  double supplyReading = 1.0;
};

struct Options {
  Tube tube = Tube::T12AX7;
  Wiring wiring = Wiring::Triode;
  GridLaw gridLaw = GridLaw::Division; // pentodes keep VgOnly's grid current whatever is set
  double supplyVolts = 18.66;
  double negativeSupplyVolts = -60.0; // must lie below the -50 V the grid can be set to
  double externalHeaterVolts = 0.0;   // >0: the heater is chopped from this supply instead
  double heaterNominalVolts = 0.0;    // 0: the tube's own nominal heater voltage
  double heaterTauSeconds = 3.0;      // first-order lag of the cathode temperature
  unsigned spreadSeed = 0;            // >0: one tube of the type as a batch scatters (sampleOfType)
  // emission = (Vf_eff / (fraction * Vf_nominal))^k, at most 1: a cathode gives its full
  // emission from somewhat below its nominal heater voltage up.
  double heaterExponent = 3.0;
  double heaterFullEmissionFraction = 0.9;
  // Cathode wear, 0 new .. 1 worn out: the emission left at full heat is 1 - wear^2, and a
  // worn cathode needs more heat for it (the fraction above rises by 0.02 wear, the exponent
  // by 10 wear^2), so its emission falls faster when the heater is turned down.
  double wear = 0.0;
  double idleResetSeconds = 1.0;      // a partial command older than this is dropped
  double senseOhms = 17.8;            // current sense resistor in each supply
  double outputDropVolts = 0.6;       // saturation drop of each supply's output stage
  Deviations deviations;
  Faults faults;
  WireTiming timing;
  std::string logPath; // one line per complete command received; empty: no log
};

// Limits of the current ranges: range index i measures with gain kGain[i].
inline constexpr std::array<int, 8> kGain = {1, 2, 5, 10, 20, 50, 100, 200};
inline constexpr std::array<int, 8> kAutoAveraging = {1, 1, 1, 1, 2, 2, 4, 8};
inline constexpr int kAutoRange = 8;
inline constexpr int kAutoAveragingCode = 0x40;

// One supply's state after the last command that set or measured it.
struct SupplyState {
  double setVolts = 0.0;    // what the count asked for (clamped to what the DAC can do)
  double outputVolts = 0.0; // at the output terminal, lower when the current limit acts
  double tubeVolts = 0.0;   // at the electrode, after the sense resistor and output drop
  double currentMa = 0.0;
  bool limited = false;     // the compliance limit acted
};

struct InstrumentState {
  SupplyState anode, screen;
  double gridSupplyVolts = 0.0; // the negative grid supply, as set
  double gridVolts = 0.0;       // control grid relative to the cathode
  double heaterVolts = 0.0;     // applied
  double heaterEffective = 0.0; // the lagging value the cathode temperature follows
  double emission = 0.0;        // 0..1
  int iaRange = kAutoRange, isRange = kAutoRange; // 0..7 or 8 = automatic
  int averagingCode = 1;
  double complianceMa = 200.0;  // 0: off
  int iaGainIndex = 0, isGainIndex = 0; // of the last result
  int averaging = 1;                    // readings summed in the last result
};

class Instrument {
public:
  // Throws std::runtime_error when the log file cannot be opened, std::invalid_argument for
  // a tube/wiring pair that cannot be put in the socket (a triode as a pentode).
  explicit Instrument(Options opts = {});
  ~Instrument();
  Instrument(const Instrument &) = delete;
  Instrument &operator=(const Instrument &) = delete;

  // One byte arrives from the program at monotonic time t (seconds). Returns the bytes the
  // instrument sends back in reply: its echo, and after the 18th byte of "10"/"50" also the
  // 38-character result (possibly cut/omitted by fault options). Empty when it stays silent.
  std::string feed(char byte, double t);

  // The tube moved to another wiring in the socket (the grid's lead to the screen supply for
  // the +Vg modes and back), between measurements; std::invalid_argument as the constructor.
  void rewire(Wiring wiring);

  const std::vector<std::string> &commandLog() const { return commands_; }
  bool vanished() const { return vanished_; }

  const Options &options() const { return opts_; }
  const InstrumentState &state() const { return state_; }
  // Bytes of a command received so far (dropped on escape and after an idle gap).
  const std::string &pendingInput() const { return buffer_; }
  // The last result as built, before any fault cut it.
  const std::string &lastResult() const { return lastResult_; }
  // Commands or codes the instrument did not understand, one short text each.
  const std::vector<std::string> &notes() const { return notes_; }
  int bytesReceived() const { return received_; }

  static constexpr char kEscape = '\'';
  static constexpr size_t kCommandLength = 18;
  static constexpr size_t kResultLength = 38;

private:
  std::string execute(const std::string &cmd, double t);
  void applySettings(int compliance, int averaging, int isRange, int iaRange);
  void applyVoltages(int a, int b, int c, int d);
  void setHeaterCount(int d);
  void outputsOff();
  void advanceHeater(double t);
  void solve();
  std::string buildResult();
  void note(std::string text);

  Options opts_;
  const TubeParams tube_;     // section 1 (the only one but for a double triode)
  const TubeParams section2_; // section 2 of a double triode
  InstrumentState state_;
  std::string buffer_;
  double lastByteTime_ = 0.0;
  bool heaterClockStarted_ = false;
  double heaterClock_ = 0.0;
  int received_ = 0;
  int answered_ = 0; // complete commands
  int results_ = 0;
  bool vanished_ = false;
  std::vector<std::string> commands_;
  std::vector<std::string> notes_;
  std::string lastResult_;
  std::unique_ptr<std::ofstream> log_;
};

} // namespace velmorsim
