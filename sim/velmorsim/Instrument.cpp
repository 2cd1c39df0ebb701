// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmorsim/Instrument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace velmorsim {
namespace {

// The anode and screen DACs and their read-back ADCs see the output plus the supply through a
// 470k/6.8k divider on a 10-bit, 5 V scale.
constexpr double kDivider = 6800.0 / (470000.0 + 6800.0);
constexpr double kCountsPerVolt = 1024.0 / 5.0;
constexpr double kHvCountsPerVolt = kDivider * kCountsPerVolt;
constexpr double kGridCountsPerVolt = 1023.0 / 50.0; // full scale is -50 V
constexpr double kSupplyDivider = 1800.0 / (6800.0 + 1800.0);
// The negative rail is read at the tap of a 2k (to the 5 V reference) / 47k (to the rail)
// divider: 5 + (V - 5) * 2/49.
constexpr double kNegDivider = 2000.0 / (47000.0 + 2000.0);
constexpr int kDacMax = 1023;
constexpr int kHeaterFull = 1024; // heater duty cycle in 1/1024, 1024 = always on

int adc(double value) { return static_cast<int>(std::clamp(std::floor(value + 0.5), 0.0, 1023.0)); }

std::optional<int> parseHex(const std::string &s, size_t pos, size_t len) {
  int v = 0;
  for (size_t i = pos; i < pos + len; ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return std::nullopt;
    v = v * 16 + d;
  }
  return v;
}

// A four-digit field is a 16-bit two's-complement number.
std::optional<int> parseField(const std::string &cmd, size_t pos) {
  auto v = parseHex(cmd, pos, 4);
  if (v && *v >= 0x8000) *v -= 0x10000;
  return v;
}

std::string hex4(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(n) & 0xFFFFu);
  return buf;
}

std::string dec2(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

struct Compliance {
  int code;
  double ma;
};
constexpr std::array<Compliance, 9> kCompliance = {{{0x8F, 200.0},
                                                    {0x8C, 175.0},
                                                    {0xAD, 150.0},
                                                    {0xAB, 125.0},
                                                    {0x84, 100.0},
                                                    {0x81, 75.0},
                                                    {0xA4, 50.0},
                                                    {0xA2, 25.0},
                                                    {0x00, 0.0}}};

// Solve one supply feeding one electrode: the electrode sees the output less the drop and
// the sense resistor, and the current depends on the electrode voltage (monotonic rising).
// When the current would pass the limit, the supply holds the limit and its output falls.
template <class F> SupplyState solveSupply(double setVolts, double drop, double ohms, double limitMa, F current) {
  SupplyState s;
  s.setVolts = setVolts;
  s.outputVolts = setVolts;
  auto electrode = [&](double ma) { return std::max(0.0, setVolts - drop - ma / 1000.0 * ohms); };
  double lo = 0.0, hi = current(electrode(0.0));
  for (int i = 0; i < 100 && hi - lo > 1e-12; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (current(electrode(mid)) > mid) lo = mid;
    else hi = mid;
  }
  s.currentMa = 0.5 * (lo + hi);
  s.tubeVolts = electrode(s.currentMa);
  if (limitMa > 0.0 && s.currentMa > limitMa) {
    double vlo = 0.0, vhi = s.tubeVolts;
    for (int i = 0; i < 100 && vhi - vlo > 1e-9; ++i) {
      const double mid = 0.5 * (vlo + vhi);
      if (current(mid) > limitMa) vhi = mid;
      else vlo = mid;
    }
    s.tubeVolts = vlo;
    s.currentMa = limitMa;
    s.outputVolts = vlo + drop + limitMa / 1000.0 * ohms;
    s.limited = true;
  }
  return s;
}

SupplyState openSupply(double setVolts) {
  SupplyState s;
  s.setVolts = s.outputVolts = s.tubeVolts = setVolts;
  return s;
}

} // namespace

std::optional<GridLaw> gridLawFromName(std::string_view name) {
  if (name == "vg") return GridLaw::VgOnly;
  if (name == "division") return GridLaw::Division;
  return std::nullopt;
}

std::optional<Wiring> wiringFromName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (Wiring w : {Wiring::Triode, Wiring::Double, Wiring::Pentode, Wiring::PosGrid})
    if (lower == wiringName(w)) return w;
  return std::nullopt;
}

const char *wiringName(Wiring wiring) {
  switch (wiring) {
  case Wiring::Triode: return "triode";
  case Wiring::Double: return "double";
  case Wiring::Pentode: return "pentode";
  case Wiring::PosGrid: return "posgrid";
  }
  return "?";
}

Instrument::Instrument(Options opts)
    : opts_(std::move(opts)), tube_(sampleOfType(tubeParams(opts_.tube), opts_.spreadSeed, 0)),
      section2_(sampleOfType(tubeParams(opts_.tube), opts_.spreadSeed, 1)) {
  if (opts_.wiring == Wiring::Pentode && !tube_.pentode)
    throw std::invalid_argument(std::string(tube_.name) + " is a triode: it cannot be wired as a pentode");
  if (opts_.wiring == Wiring::Double && tube_.pentode)
    throw std::invalid_argument(std::string(tube_.name) + " is a pentode: it has no second triode section");
  if (!(opts_.supplyVolts > 0.0)) throw std::invalid_argument("the supply voltage must be above 0 V");
  if (!opts_.logPath.empty()) {
    log_ = std::make_unique<std::ofstream>(opts_.logPath, std::ios::out | std::ios::app);
    if (!*log_) throw std::runtime_error("cannot open the log file " + opts_.logPath);
  }
  outputsOff();
}

Instrument::~Instrument() = default;

void Instrument::rewire(Wiring wiring) {
  if (wiring == Wiring::Pentode && !tube_.pentode)
    throw std::invalid_argument(std::string(tube_.name) + " is a triode: it cannot be wired as a pentode");
  if (wiring == Wiring::Double && tube_.pentode)
    throw std::invalid_argument(std::string(tube_.name) + " is a pentode: it has no second triode section");
  opts_.wiring = wiring;
  solve();
}

void Instrument::note(std::string text) { notes_.push_back(std::move(text)); }

std::string Instrument::feed(char byte, double t) {
  if (vanished_) return {};
  if (byte == kEscape) {
    // The program sends the escape without waiting for an echo, so it gets none.
    buffer_.clear();
    lastByteTime_ = t;
    return {};
  }
  if (!buffer_.empty() && t - lastByteTime_ > opts_.idleResetSeconds) {
    note("partial command dropped after an idle gap: " + buffer_);
    buffer_.clear();
  }
  lastByteTime_ = t;
  ++received_;

  const Faults &f = opts_.faults;
  const bool silent = f.noEchoFrom > 0 && received_ >= f.noEchoFrom;
  std::string out;
  if (!silent) out += received_ == f.wrongEchoAt ? static_cast<char>(byte ^ 0x01) : byte;

  buffer_ += byte;
  if (buffer_.size() < kCommandLength) return out;

  std::string cmd;
  cmd.swap(buffer_);
  commands_.push_back(cmd);
  if (log_) *log_ << cmd << std::endl; // flushed: a test may read it while we run

  std::string reply = execute(cmd, t);
  if (!reply.empty()) {
    ++results_;
    lastResult_ = reply;
    if (f.cutResultAfter >= 0 && (f.cutResultIndex <= 0 || f.cutResultIndex == results_))
      reply.resize(std::min(reply.size(), static_cast<size_t>(f.cutResultAfter)));
    if (!silent) out += reply;
  }
  ++answered_;
  if (f.vanishAfter > 0 && answered_ >= f.vanishAfter) vanished_ = true;
  return out;
}

std::string Instrument::execute(const std::string &cmd, double t) {
  advanceHeater(t);
  const std::string code = cmd.substr(0, 2);
  const auto a = parseField(cmd, 2), b = parseField(cmd, 6), c = parseField(cmd, 10), d = parseField(cmd, 14);
  if (!a || !b || !c || !d) {
    note("command ignored, a field is not hexadecimal: " + cmd);
    return {};
  }
  std::string reply;
  if (code == "00") {
    // C = compliance + averaging, D = Is range + Ia range, two hex digits each.
    applySettings(*parseHex(cmd, 10, 2), *parseHex(cmd, 12, 2), *parseHex(cmd, 14, 2), *parseHex(cmd, 16, 2));
  } else if (code == "10" || code == "20") {
    applyVoltages(*a, *b, *c, *d);
    advanceHeater(t);
    solve();
    if (code == "10") reply = buildResult();
  } else if (code == "30") {
    outputsOff();
    solve();
  } else if (code == "40") {
    setHeaterCount(*d);
    advanceHeater(t);
    solve();
  } else if (code == "50") {
    solve();
    reply = buildResult();
  } else {
    note("unknown command code: " + cmd);
  }
  return reply;
}

void Instrument::applySettings(int compliance, int averaging, int isRange, int iaRange) {
  auto it = std::find_if(kCompliance.begin(), kCompliance.end(), [&](const Compliance &c) { return c.code == compliance; });
  if (it != kCompliance.end()) state_.complianceMa = it->ma;
  else note("unknown compliance code " + hex4(compliance).substr(2) + ", limit kept"); // never drop protection on a typo

  const bool powerOfTwo = averaging > 0 && (averaging & (averaging - 1)) == 0 && averaging <= kAutoAveragingCode;
  if (powerOfTwo) state_.averagingCode = averaging;
  else note("unknown averaging code " + hex4(averaging).substr(2) + ", averaging kept");

  if (isRange >= 0 && isRange <= kAutoRange) state_.isRange = isRange;
  else note("unknown Is range code " + hex4(isRange).substr(2) + ", range kept");
  if (iaRange >= 0 && iaRange <= kAutoRange) state_.iaRange = iaRange;
  else note("unknown Ia range code " + hex4(iaRange).substr(2) + ", range kept");
}

void Instrument::applyVoltages(int a, int b, int c, int d) {
  auto dac = [&](int count, const char *what) {
    if (count < 0 || count > kDacMax) note(std::string(what) + " count out of range, clipped: " + std::to_string(count));
    return std::clamp(count, 0, kDacMax);
  };
  const Deviations &dev = opts_.deviations;
  const double vsup = opts_.supplyVolts;
  state_.anode.setVolts = std::max(0.0, dac(a, "anode") / (kHvCountsPerVolt * dev.anodeVolts) - vsup);
  state_.screen.setVolts = std::max(0.0, dac(b, "screen") / (kHvCountsPerVolt * dev.screenVolts) - vsup);
  state_.gridSupplyVolts = -dac(c, "grid") / (kGridCountsPerVolt * dev.gridVolts);
  setHeaterCount(d);
}

void Instrument::setHeaterCount(int d) {
  if (d < 0 || d > kHeaterFull) note("heater count out of range, clipped: " + std::to_string(d));
  const double duty = std::clamp(d, 0, kHeaterFull) / double(kHeaterFull);
  const double ref = opts_.externalHeaterVolts > 0.0 ? opts_.externalHeaterVolts : opts_.supplyVolts;
  state_.heaterVolts = ref * std::sqrt(duty); // chopped: the RMS value heats
}

void Instrument::outputsOff() {
  state_.anode.setVolts = 0.0;
  state_.screen.setVolts = 0.0;
  state_.gridSupplyVolts = 0.0;
}

void Instrument::advanceHeater(double t) {
  if (!heaterClockStarted_) {
    heaterClockStarted_ = true;
    heaterClock_ = t;
  }
  const double dt = std::max(0.0, t - heaterClock_);
  heaterClock_ = std::max(heaterClock_, t);
  const double target = state_.heaterVolts;
  if (opts_.heaterTauSeconds <= 0.0) state_.heaterEffective = target;
  else state_.heaterEffective = target + (state_.heaterEffective - target) * std::exp(-dt / opts_.heaterTauSeconds);
  const double nominal = opts_.heaterNominalVolts > 0.0 ? opts_.heaterNominalVolts : tube_.heaterVolts;
  const double w = std::clamp(opts_.wear, 0.0, 1.0);
  const double full = nominal * (opts_.heaterFullEmissionFraction + 0.02 * w);
  const double exponent = opts_.heaterExponent + 10.0 * w * w;
  state_.emission = (1.0 - w * w) * std::min(1.0, std::pow(std::max(0.0, state_.heaterEffective) / full, exponent));
}

void Instrument::solve() {
  const double e = state_.emission, drop = opts_.outputDropVolts, ohms = opts_.senseOhms;
  const double limit = state_.complianceMa;
  const TubeParams &p = tube_;
  const double aSet = state_.anode.setVolts, sSet = state_.screen.setVolts;

  // A triode, or a pentode with its screen tied to the anode, as seen by one supply; section
  // 2 of a double triode has its own parameters.
  auto asTriode = [e](double vg, const TubeParams &section) {
    const TubeParams *t = &section;
    return [t, e, vg](double v) {
      return e * (t->pentode ? pentodeAnodeCurrent(*t, v, v, vg) + pentodeScreenCurrent(*t, v, vg) : triodeCurrent(*t, v, vg));
    };
  };

  switch (opts_.wiring) {
  case Wiring::Triode:
    state_.gridVolts = state_.gridSupplyVolts;
    state_.anode = solveSupply(aSet, drop, ohms, limit, asTriode(state_.gridVolts, p));
    state_.screen = openSupply(sSet);
    break;
  case Wiring::Double:
    state_.gridVolts = state_.gridSupplyVolts;
    state_.anode = solveSupply(aSet, drop, ohms, limit, asTriode(state_.gridVolts, p));
    state_.screen = solveSupply(sSet, drop, ohms, limit, asTriode(state_.gridVolts, section2_));
    break;
  case Wiring::Pentode: {
    const double vg = state_.gridVolts = state_.gridSupplyVolts;
    state_.screen = solveSupply(sSet, drop, ohms, limit, [&](double v) { return e * pentodeScreenCurrent(p, v, vg); });
    const double vs = state_.screen.tubeVolts;
    state_.anode = solveSupply(aSet, drop, ohms, limit, [&](double v) { return e * pentodeAnodeCurrent(p, v, vs, vg); });
    break;
  }
  case Wiring::PosGrid:
    if (opts_.gridLaw == GridLaw::Division && !p.pentode) {
      // The grid current depends on the anode voltage and the anode current on the grid's:
      // the sense resistors couple them only weakly, so a few rounds settle both.
      double va = std::max(0.0, aSet - drop);
      for (int round = 0; round < 6; ++round) {
        state_.screen = solveSupply(sSet, drop, ohms, limit, [&](double v) { return e * dividedTriodeCurrents(p, va, v).ig; });
        const double vg = state_.gridVolts = state_.screen.tubeVolts;
        state_.anode = solveSupply(aSet, drop, ohms, limit, [&](double v) { return e * dividedTriodeCurrents(p, v, vg).ia; });
        va = state_.anode.tubeVolts;
      }
      break;
    }
    state_.screen = solveSupply(sSet, drop, ohms, limit, [&](double v) { return e * positiveGridCurrent(p, v); });
    state_.gridVolts = state_.screen.tubeVolts;
    state_.anode = solveSupply(aSet, drop, ohms, limit, asTriode(state_.gridVolts, p));
    break;
  }
}

std::string Instrument::buildResult() {
  const Deviations &dev = opts_.deviations;
  const double ohms = opts_.senseOhms;
  // One conversion of a current: amplified sense voltage on the 10-bit, 5 V scale.
  auto counts = [&](double ma, int gainIndex, double deviation) {
    return ma / 1000.0 * ohms * kGain[gainIndex] * kCountsPerVolt / deviation;
  };
  auto pickGain = [&](int range, double ma, double deviation) {
    if (range < kAutoRange) return range;
    for (int g = 7; g > 0; --g)
      if (counts(ma, g, deviation) <= 1023.0) return g;
    return 0;
  };
  const double ia = state_.anode.currentMa, is = state_.screen.currentMa;
  const int gA = pickGain(state_.iaRange, ia, dev.anodeCurrent);
  const int gS = pickGain(state_.isRange, is, dev.screenCurrent);
  const int n = state_.averagingCode == kAutoAveragingCode ? kAutoAveraging[std::max(gA, gS)] : state_.averagingCode;
  state_.iaGainIndex = gA;
  state_.isGainIndex = gS;
  state_.averaging = n;

  const bool compliance = state_.anode.limited || state_.screen.limited;
  const double vsup = opts_.supplyVolts;
  std::string r = compliance ? "11" : "00";
  r += hex4(n * adc(counts(ia, gA, dev.anodeCurrent))); // the sum of n readings
  r += hex4(adc(counts(ia, 0, dev.anodeCurrent)));      // what the limit comparator sees
  r += hex4(n * adc(counts(is, gS, dev.screenCurrent)));
  r += hex4(adc(counts(is, 0, dev.screenCurrent)));
  r += hex4(adc((state_.anode.outputVolts + vsup) * kHvCountsPerVolt * dev.anodeVolts));
  r += hex4(adc((state_.screen.outputVolts + vsup) * kHvCountsPerVolt * dev.screenVolts));
  r += hex4(adc(vsup * kSupplyDivider * kCountsPerVolt / dev.supplyReading));
  r += hex4(adc(((opts_.negativeSupplyVolts - 5.0) * kNegDivider + 5.0) * kCountsPerVolt));
  r += dec2(gA);
  r += dec2(gS);
  return r;
}

} // namespace velmorsim
