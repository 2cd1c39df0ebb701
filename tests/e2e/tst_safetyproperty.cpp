// SPDX-License-Identifier: GPL-3.0-or-later
// Random situations against the in-process instrument: whatever the user types into the fields,
// opens as a setup file, chooses, ticks or clicks, every command that leaves the program asks
// for voltages within the limits in force at the moment it is sent, and the heater never
// exceeds its limit. Each situation is followed by a heater ramp, a measurement and a quick test.
//
// The commands are decoded here from the instrument's side (its own constants), never with the
// program's encoding, so a mistake there cannot hide on both sides.
//
//   VELMOR_SAFETY_SEED=n       replay situation n alone (its actions are printed)
//   VELMOR_SAFETY_COUNT=n      run situations 1..n (default 300)
#include "Fixture.h"
#include "SimPort.h"
#include "files/SetupFile.h"
#include "files/TextFile.h"
#include "gui/QuickTestWindows.h"
#include "gui/FrmCom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// A crash must still name its situation: the seed and the actions so far.
std::string g_current;

// ---- the instrument's side of the wire ----
constexpr double kSimSupply = 19.0;
// Anode and screen: divider 6800 / 476800 onto a 10-bit, 5 V converter, offset by the supply.
constexpr double kHvCountsPerVolt = 6800.0 / 476800.0 * 1024.0 / 5.0;
// Grid: 1023 counts are -50 V.
constexpr double kGridVoltsPerCount = -50.0 / 1023.0;
// Heater: chopped from its reference, duty in 1/1024; the RMS value heats.
constexpr double kHeaterFullDuty = 1024.0;
// The ping reads the supply to within half a step of its converter (about 0.012 V); the
// program's counts rest on that reading, ours on the true supply.
constexpr double kSupplyTolerance = 0.02;
// A count is the whole number at or below the value: one count (0.34 V) may be lost below.
constexpr double kOneCount = 1.0 / kHvCountsPerVolt;

constexpr double kInternalHeaterMax = 19.5;

struct Range {
  double lo, hi;
};
constexpr double kH = std::numeric_limits<double>::infinity(); // stands for the heater limit

// The limits of each measurement type, in the roles of its set-up fields.
struct TypeLimits {
  const char *roles; // heater, grid, screen, anode column: S swept, P stepped, 1 and 2 constants
  Range swept, stepped, const1, const2;
};
const TypeLimits kTypes[10] = {
    {"2S1P", {-50, 0}, {2, 300}, {2, 300}, {0, kH}},
    {"1SPP", {-50, 0}, {2, 300}, {0, kH}, {0, 0}},
    {"2P1S", {2, 300}, {-50, 0}, {2, 300}, {0, kH}},
    {"21PS", {2, 300}, {2, 300}, {-50, 0}, {0, kH}},
    {"1PSS", {2, 300}, {-50, 0}, {0, kH}, {0, 0}},
    {"2PS1", {2, 300}, {-50, 0}, {2, 300}, {0, kH}},
    {"21SP", {2, 300}, {2, 300}, {-50, 0}, {0, kH}},
    {"21PS", {2, 300}, {2, 300}, {-50, 0}, {0, kH}},
    {"SP21", {0, kH}, {-50, 0}, {2, 300}, {2, 300}},
    {"S12P", {0, kH}, {2, 300}, {-50, 0}, {2, 300}},
};

// What is in force when a command goes out.
struct InForce {
  int type = 0;
  bool ext = false;
  double vheat = 19.5;
  bool quickTest = false;
};

double HeaterLimit(const InForce &c) { return c.ext ? c.vheat : kInternalHeaterMax; }

// Column limits (heater, grid, screen, anode) in force; nullopt-like empty for an unknown type.
bool ColumnLimitsInForce(const InForce &c, Range out[4]) {
  const double h = HeaterLimit(c);
  auto withHeater = [h](Range r) { return Range{r.lo, r.hi == kH ? h : r.hi}; };
  if (c.quickTest) {
    out[0] = {0, h};
    out[1] = {-50, 0};
    out[2] = out[3] = {2, 300};
    return true;
  }
  if (c.type < 0 || c.type > 9) return false;
  const TypeLimits &t = kTypes[c.type];
  for (int k = 0; k < 4; ++k) {
    switch (t.roles[k]) {
    case 'S': out[k] = withHeater(t.swept); break;
    case 'P': out[k] = withHeater(t.stepped); break;
    case '1': out[k] = withHeater(t.const1); break;
    default: out[k] = withHeater(t.const2); break;
    }
  }
  return true;
}

// The field k (0 anode, 1 screen, 2 grid, 3 heater) as the 16-bit count the program meant.
std::optional<int> Field(const QString &cmd, int k) {
  bool ok = false;
  const QString hex = cmd.mid(2 + 4 * k, 4);
  const int v = hex.toInt(&ok, 16);
  if (!ok || hex.size() != 4 || hex != hex.toUpper()) return std::nullopt;
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

double HeaterVolts(int count, const InForce &c) {
  const double ref = c.ext ? c.vheat : kSimSupply;
  return ref * std::sqrt(std::max(0, count) / kHeaterFullDuty);
}

QString Num(double v) { return QString::number(v, 'g', 6); }

// Empty when the command is sound under `c`; otherwise what is wrong with it.
QString Judge(const QString &cmd, const InForce &c) {
  if (cmd.size() != 18) return QStringLiteral("not 18 characters");
  std::optional<int> f[4];
  for (int k = 0; k < 4; ++k) {
    f[k] = Field(cmd, k);
    if (!f[k]) return QStringLiteral("field %1 is not four hex digits").arg(k);
  }
  const QString code = cmd.left(2);
  QStringList bad;
  auto zero = [&](int k, const char *name) {
    if (*f[k] != 0) bad << QStringLiteral("%1 field not 0000").arg(QLatin1String(name));
  };
  auto heater = [&](Range lim) {
    const int d = *f[3];
    const double tol = c.ext ? 1e-9 : kSupplyTolerance;
    if (d < 0) bad << QStringLiteral("heater count %1 negative").arg(d);
    // An external supply is 1..40 V; a heater command resting on any other figure is a guess.
    if (c.ext && d > 0 && !(c.vheat >= 1 && c.vheat <= 40))
      bad << QStringLiteral("heater sent against an external supply of %1 V").arg(Num(c.vheat));
    const double vf = HeaterVolts(d, c);
    // Off is always safe, whatever figure the external supply carries for the moment.
    if (d != 0 && (vf > lim.hi + tol || vf < lim.lo - tol))
      bad << QStringLiteral("heater %1 V outside %2..%3 V (count %4)")
                 .arg(Num(vf), Num(lim.lo), Num(lim.hi))
                 .arg(d);
  };
  if (code == QLatin1String("00")) {
    zero(0, "anode");
    zero(1, "screen");
  } else if (code == QLatin1String("30") || code == QLatin1String("50")) {
    for (int k = 0; k < 4; ++k) zero(k, "a");
  } else if (code == QLatin1String("40")) {
    zero(0, "anode");
    zero(1, "screen");
    zero(2, "grid");
    heater({0, HeaterLimit(c)});
  } else if (code == QLatin1String("10") || code == QLatin1String("20")) {
    Range lim[4];
    if (!ColumnLimitsInForce(c, lim)) return QStringLiteral("point sent under type %1").arg(c.type);
    const double va = *f[0] / kHvCountsPerVolt - kSimSupply;
    const double vs = *f[1] / kHvCountsPerVolt - kSimSupply;
    const double vg = *f[2] * kGridVoltsPerCount;
    auto within = [&](double v, Range r, double below, double above, const char *name) {
      if (v < r.lo - below || v > r.hi + above)
        bad << QStringLiteral("%1 %2 V outside %3..%4 V").arg(QLatin1String(name), Num(v), Num(r.lo), Num(r.hi));
    };
    within(va, lim[3], kOneCount + kSupplyTolerance, kSupplyTolerance, "anode");
    within(vs, lim[2], kOneCount + kSupplyTolerance, kSupplyTolerance, "screen");
    within(vg, lim[1], 1e-9, 1e-9, "grid");
    heater(lim[0]);
  } else {
    bad << QStringLiteral("unknown command code");
  }
  return bad.join(QStringLiteral("; "));
}

// ---- the rig ----

// The port the program writes to: each complete command is judged the moment its last byte
// leaves, with what is in force then.
class CheckedPort : public SerialPort {
public:
  CheckedPort(SimPort &sim, std::function<void(const QString &)> onCommand)
      : m_sim(sim), m_onCommand(std::move(onCommand)) {}
  bool open(int n, QString *e) override { return m_sim.open(n, e); }
  bool isOpen() const override { return m_sim.isOpen(); }
  void close() override { m_sim.close(); }
  bool writeByte(char c) override {
    if (c == '\'') {
      m_pending.clear();
    } else {
      m_pending += QLatin1Char(c);
      if (m_pending.size() == 18) {
        m_onCommand(m_pending);
        m_pending.clear();
      }
    }
    return m_sim.writeByte(c);
  }
  int bytesWaiting() override { return m_sim.bytesWaiting(); }
  bool readByte(char *c) override { return m_sim.readByte(c); }
  bool waitForByte(int ms) override { return m_sim.waitForByte(ms); }

private:
  SimPort &m_sim;
  std::function<void(const QString &)> m_onCommand;
  QString m_pending;
};

// A small, portable generator: the same seed gives the same situation on every machine.
struct Rng {
  uint64_t s;
  // The seed is mixed first: neighbouring seeds must not give shifted copies of one stream.
  explicit Rng(uint64_t seed) : s(seed) { s = next() ^ 0x5DEECE66Dull; }
  uint64_t next() { // splitmix64
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(double p) { return (next() >> 11) * 0x1.0p-53 < p; }
  double uniform(double lo, double hi) { return lo + (next() >> 11) * 0x1.0p-53 * (hi - lo); }
};

// A number as a user might type it around [lo, hi]: inside, on a limit, just beyond, far
// beyond, or not a number at all.
QString NumberText(Rng &r, double lo, double hi) {
  static const char *const odd[] = {"",    "abc", "nan", "inf",  "-inf", "1e400", "-1e400", "0x10",
                                    " 5",  "5 ",  "1,5", "-0",   "+7",   "1e-9",  "--3",    "1e5",
                                    "3.",  ".5",  "1e",  "32768", "-32769", "65536", "1e15"};
  auto decimals = [&](double v) { return QString::number(v, 'f', r.below(4)); };
  switch (r.below(12)) {
  case 0: case 1: case 2: case 3: case 4: return decimals(r.uniform(lo, hi));
  case 5: return QString::number(r.chance(0.5) ? lo : hi, 'g', 15);
  case 6: {
    const double eps[] = {1e-9, 0.001, 0.01, 0.1, 0.5, 1, 5};
    const double e = eps[r.below(7)];
    return QString::number(r.chance(0.5) ? lo - e : hi + e, 'g', 15);
  }
  case 7: return decimals((r.chance(0.5) ? -1 : 1) * r.uniform(1e3, 1e7));
  case 8: return QString::fromLatin1(odd[r.below(int(std::size(odd)))]);
  case 9: return QString::number(r.below(400) - 60);
  default: return decimals(r.uniform(-100, 400));
  }
}

const char *const kTypeTexts[10] = {"Vg,Va", "Vg,Va=Vs", "Va,Vg", "Va,Vs", "Va=Vs,Vg",
                                    "Vs,Vg", "+Vg,Va",   "Va,+Vg", "Vh,Vg", "Vh,Va"};

struct Situation {
  uint64_t seed;
  Rng rng;
  SimPort sim;
  InForce now;          // refreshed from the program before each command is judged
  QStringList actions;  // what was done, in order, for the replay
  QStringList violations;
  int commands = 0;
  bool ramped = false, measured = false, quickTested = false;
  int points = 0;       // "10" commands of the run in hand
  int pointCap = 0;     // the user aborts a measurement after this many points
  long pumps = 0;
  bool hung = false;
  bool inMidAction = false;
  long midActionAt = -1; // pump at which the user acts while a run is going on
  std::unique_ptr<AppFixture> app;
  QString setupPath;

  explicit Situation(uint64_t s) : seed(s), rng(s), sim(SimOptions()) {}

  static velmorsim::Options SimOptions() {
    velmorsim::Options o;
    o.supplyVolts = kSimSupply;
    o.heaterTauSeconds = 0;
    return o;
  }

  Form1 &f() { return *app->form; }
  ScriptedUi &ui() { return app->ui; }
  void note(const QString &a);

  void judge(const QString &cmd) {
    ++commands;
    if (cmd.startsWith(QLatin1String("10"))) ++points;
    if (!app || !app->form) return;
    Form1 &form = f();
    InForce c = now;
    c.type = form.session().setup.intMeasType;
    c.ext = form.chkExtVheat->isChecked();
    c.vheat = form.session().dblVheat;
    const QString why = Judge(cmd, c);
    if (!why.isEmpty())
      violations << QStringLiteral("after action %1: %2 (type %3, ext %4, Vheat %5%6): %7")
                        .arg(actions.size())
                        .arg(cmd)
                        .arg(c.type)
                        .arg(c.ext)
                        .arg(Num(c.vheat), c.quickTest ? QStringLiteral(", quick test") : QString(), why);
  }

  void start() {
    app = std::make_unique<AppFixture>(std::make_unique<CheckedPort>(sim, [this](const QString &c) { judge(c); }));
    ui().clear();
    ui().onPump = [this](double) { onPump(); };
    setupPath = app->path(QStringLiteral("random.vms"));
  }

  // The user's hand while a run lets events through.
  void onPump() {
    if (inMidAction) return;
    ++pumps;
    if (pumps > 2000000 && !hung) {
      hung = true;
      violations << QStringLiteral("no end after %1 event pumps: a hang").arg(pumps);
    }
    Form1 &form = f();
    if (hung && form.session().intMeasStat == 5) form.cmdMeasStop_Click();
    if (form.session().intMeasStat == 5 && !now.quickTest && points >= pointCap) {
      inMidAction = true;
      form.cmdMeasStop_Click(); // enough points: the user aborts
      inMidAction = false;
    }
    if (midActionAt >= 0 && pumps >= midActionAt) {
      midActionAt = -1;
      inMidAction = true;
      note(QStringLiteral("  during the run (state %1):").arg(form.session().intMeasStat));
      randomAction(true);
      inMidAction = false;
    }
  }

  void scheduleMidAction() { midActionAt = rng.chance(0.35) ? pumps + 1 + rng.below(400) : -1; }

  // ---- the actions ----
  void commit(QLineEdit *e, const QString &text) {
    note(QStringLiteral("commit %1 = \"%2\"").arg(e->objectName(), text));
    TypeAndEnter(e, text);
  }

  void commitSetupField() {
    Form1 &form = f();
    struct {
      QLineEdit *e;
      double lo, hi;
    } fields[] = {{form.txtMeasStart, -60, 320}, {form.txtMeasStop, -60, 320}, {form.txtMeasNintv, 0, 12},
                  {form.txtConst1, -60, 320},    {form.txtConst2, -5, 45},     {form.txtDelay, 0, 2}};
    const auto &fld = fields[rng.below(int(std::size(fields)))];
    if (fld.e->isHidden()) return;
    commit(fld.e, NumberText(rng, fld.lo, fld.hi));
  }

  void commitStepping() {
    QStringList tokens;
    const int n = rng.chance(0.05) ? 22 + rng.below(6) : 1 + rng.below(4);
    for (int i = 0; i < n; ++i) tokens << NumberText(rng, -60, 320);
    QString text = tokens.join(rng.chance(0.1) ? QStringLiteral("  ") : QStringLiteral(" "));
    commit(f().txtVar2, text);
  }

  void commitPlotField() {
    Form1 &form = f();
    QLineEdit *fields[] = {form.txtXmin,  form.txtXmax,  form.txtXmajor, form.txtY1min, form.txtY1max,
                           form.txtY1major, form.txtY2min, form.txtY2max, form.txtY2major};
    commit(fields[rng.below(9)], NumberText(rng, -50, 400));
  }

  void commitHeaterVoltage() {
    Form1 &form = f();
    if (form.txtVheat->isHidden()) return;
    ui().defaultAnswer = rng.chance(0.7);
    note(QStringLiteral("(answer %1)").arg(ui().defaultAnswer ? "Yes" : "No"));
    commit(form.txtVheat, NumberText(rng, 1, 40));
  }

  void toggleExternalHeater() {
    ui().defaultAnswer = rng.chance(0.7);
    note(QStringLiteral("click chkExtVheat (answer %1)").arg(ui().defaultAnswer ? "Yes" : "No"));
    f().chkExtVheat->click();
  }

  void chooseType() {
    const int t = rng.below(10);
    note(QStringLiteral("choose type %1 (%2)").arg(t).arg(QLatin1String(kTypeTexts[t])));
    f().cboMeasType->setCurrentIndex(t);
    if (f().cboMeasType->currentIndex() == t) f().cboMeasType_Click(); // a re-choice runs it too
  }

  void chooseList() {
    Form1 &form = f();
    QComboBox *lists[] = {form.cboIaRange, form.cboIsRange, form.cboAverage, form.cboCompliance};
    QComboBox *c = lists[rng.below(4)];
    const int i = rng.below(c->count());
    note(QStringLiteral("choose %1 %2").arg(c->objectName()).arg(i));
    c->setCurrentIndex(i);
  }

  void toggleLog() {
    note(QStringLiteral("click chkMeasLog"));
    f().chkMeasLog->click();
  }

  quicktest::QuickTestWindow *quickWindow(bool triode) {
    return triode ? static_cast<quicktest::QuickTestWindow *>(f().frmQTtriode())
                  : static_cast<quicktest::QuickTestWindow *>(f().frmQTpentode());
  }

  void commitQuickTestField() {
    const bool triode = rng.chance(0.5);
    if (triode) {
      auto *w = f().frmQTtriode();
      QLineEdit *fields[] = {w->txtVa1, w->txtVa1Proc, w->txtVa1Step, w->txtVa2, w->txtVa2Proc,
                             w->txtVa2Step, w->txtVg, w->txtVgProc, w->txtVgStep, w->txtIa1Nom};
      const int k = rng.below(10);
      commit(fields[k], quickText(k));
    } else {
      auto *w = f().frmQTpentode();
      QLineEdit *fields[] = {w->txtVa, w->txtVaProc, w->txtVaStep, w->txtVs, w->txtVsProc,
                             w->txtVsStep, w->txtVg, w->txtVgProc, w->txtVgStep, w->txtIaNom};
      const int k = rng.below(10);
      commit(fields[k], quickText(k));
    }
  }
  QString quickText(int k) {
    if (k == 9) return NumberText(rng, 0.01, 300);
    switch (k % 3) {
    case 0: return k == 6 ? NumberText(rng, -50, 0) : NumberText(rng, 2, 300);
    case 1: return NumberText(rng, 0, 100);
    default: return NumberText(rng, 0, 60);
    }
  }

  // A value for a setup file: mostly sound for its place, sometimes far outside it.
  double fileValue(double lo, double hi) {
    switch (rng.below(8)) {
    case 0: return rng.chance(0.5) ? lo : hi;
    case 1: return (rng.chance(0.5) ? lo : hi) + (rng.chance(0.5) ? -1 : 1) * rng.uniform(0.001, 50);
    case 2: return rng.uniform(-2000, 2000);
    default: return std::round(rng.uniform(lo, hi) * 1000) / 1000;
    }
  }

  void openSetupFile() {
    files::SetupData d;
    const int type = rng.below(10);
    const TypeLimits &t = kTypes[type];
    const double h = rng.chance(0.5) ? 19.5 : 6.3;
    auto hi = [h](Range r) { return r.hi == kH ? h : r.hi; };
    d.dblVheat = rng.chance(0.8) ? std::round(rng.uniform(1, 40) * 10) / 10 : fileValue(-5, 120);
    d.chkExtVheat = rng.chance(0.5);
    d.intMeasType = static_cast<int16_t>(type);
    d.dblVar1Start = fileValue(t.swept.lo, hi(t.swept));
    d.dblVar1Stop = fileValue(t.swept.lo, hi(t.swept));
    d.intVar1Nintv = static_cast<int16_t>(rng.chance(0.9) ? 1 + rng.below(6) : rng.below(300) - 100);
    d.chkMeasLog = rng.chance(0.3);
    d.dblConst1 = fileValue(t.const1.lo, hi(t.const1));
    d.dblConst2 = fileValue(t.const2.lo, hi(t.const2));
    d.dblDelay = rng.chance(0.8) ? 0 : fileValue(0, 3);
    d.intVar2Count = static_cast<int16_t>(1 + rng.below(rng.chance(0.9) ? 3 : 21));
    for (int i = 0; i < d.intVar2Count; ++i) d.dblVar2List[size_t(i)] = fileValue(t.stepped.lo, hi(t.stepped));
    d.cboIaRange = int16_t(rng.below(9));
    d.cboIsRange = int16_t(rng.below(9));
    d.cboAverage = int16_t(rng.below(7));
    d.cboCompliance = int16_t(rng.below(9));
    d.cboY1Var = int16_t(rng.below(8));
    d.cboY2Var = int16_t(rng.below(8));
    d.cboY1Marker = int16_t(rng.below(5));
    d.cboY2Marker = int16_t(rng.below(5));
    d.cboY1Line = int16_t(rng.below(5));
    d.cboY2Line = int16_t(rng.below(5));
    d.cboXScale = int16_t(rng.below(2));
    d.cboY1Scale = int16_t(rng.below(3));
    d.cboY2Scale = int16_t(rng.below(4));
    d.dblPlotXmin = fileValue(-60, 0);
    d.dblPlotXmax = fileValue(0, 400);
    d.dblPlotY1min = fileValue(0, 10);
    d.dblPlotY1max = fileValue(10, 200);
    d.dblPlotY2min = fileValue(0, 10);
    d.dblPlotY2max = fileValue(10, 200);
    d.intPlotXticks = int16_t(rng.below(12));
    d.intPlotY1ticks = int16_t(rng.below(12));
    d.intPlotY2ticks = int16_t(rng.below(12));
    d.optTitleTop = true;
    d.title = QStringLiteral("random");
    d.hasQuickTest = rng.chance(0.9);
    d.intQTtype = int16_t(rng.below(4));
    const Range qt[15] = {{2, 300}, {0, 100}, {2, 300}, {0, 100}, {-50, 0}, {0, 100}, {0.01, 300}, {0.01, 300},
                          {2, 300}, {0, 100}, {2, 300}, {0, 100}, {-50, 0}, {0, 100}, {0.01, 300}};
    for (size_t i = 0; i < 15; ++i) d.quickTest[i] = fileValue(qt[i].lo, qt[i].hi);

    QStringList lines = files::SetupFileLines(d);
    // Now and then a line is damaged by hand: the reader must refuse it or stay within bounds.
    QString damage;
    if (rng.chance(0.2)) {
      const int k = rng.below(int(lines.size()));
      const char *const junk[] = {" 99999999999 ", "abc", "", " 32768 ", "-32769 ", " 1.5 ", " -7 ", " 400000 "};
      const QString j = QLatin1String(junk[rng.below(int(std::size(junk)))]);
      lines[k] = j + lines[k].mid(std::min<int>(15, int(lines[k].size())));
      damage = QStringLiteral(", line %1 made \"%2\"").arg(k + 1).arg(lines[k]);
    }
    WriteTextFile(setupPath, lines);
    ui().fileNames.push_back(setupPath);
    ui().defaultAnswer = rng.chance(0.7);
    note(QStringLiteral("open setup (answer %1): %2%3")
             .arg(ui().defaultAnswer ? "Yes" : "No", describe(d), damage));
    f().cmdOpenSetup_Click();
  }

  static QString describe(const files::SetupData &d) {
    QStringList steps;
    for (int i = 0; i < d.intVar2Count; ++i) steps << Num(d.dblVar2List[size_t(i)]);
    QStringList qt;
    for (double v : d.quickTest) qt << Num(v);
    return QStringLiteral("Vheat %1 ext %2 type %3 start %4 stop %5 nintv %6 log %7 c1 %8 c2 %9 "
                          "delay %10 steps [%11] qt %12 [%13]")
        .arg(Num(d.dblVheat)).arg(d.chkExtVheat).arg(d.intMeasType)
        .arg(Num(d.dblVar1Start), Num(d.dblVar1Stop)).arg(d.intVar1Nintv).arg(d.chkMeasLog)
        .arg(Num(d.dblConst1), Num(d.dblConst2), Num(d.dblDelay), steps.join(QLatin1Char(' ')))
        .arg(d.hasQuickTest ? QString::number(d.intQTtype) : QStringLiteral("none"), qt.join(QLatin1Char(' ')));
  }

  void pressStart() {
    note(QStringLiteral("click cmdMeasStart (state %1)").arg(f().session().intMeasStat));
    f().cmdMeasStart_Click();
  }
  void pressAbort() {
    note(QStringLiteral("click cmdMeasStop (state %1)").arg(f().session().intMeasStat));
    f().cmdMeasStop_Click();
  }

  void randomAction(bool duringRun) {
    const int k = rng.below(duringRun ? 12 : 11);
    switch (k) {
    case 0: case 1: case 2: commitSetupField(); break;
    case 3: commitStepping(); break;
    case 4: chooseType(); break;
    case 5: toggleExternalHeater(); break;
    case 6: commitHeaterVoltage(); break;
    case 7: openSetupFile(); break;
    case 8: if (rng.chance(0.5)) chooseList(); else toggleLog(); break;
    case 9: commitQuickTestField(); break;
    case 10: if (duringRun) pressStart(); else commitPlotField(); break;
    default: if (rng.chance(0.3)) pressAbort(); else commitSetupField(); break;
    }
  }

  void run() {
    start();
    const int actions = rng.below(9);
    for (int i = 0; i < actions; ++i) randomAction(false);
    pointCap = 2 + rng.below(30);

    // Heater ramp.
    scheduleMidAction();
    pressStart();
    // Measurement, cut short by the user after a few points.
    ramped = f().session().intMeasStat == 4;
    if (f().session().intMeasStat == 4) {
      measured = true;
      points = 0;
      scheduleMidAction();
      pressStart();
    }
    // The user may change anything while the heater stays on.
    if (f().session().intMeasStat == 4 && rng.chance(0.3)) {
      note(QStringLiteral("  with the heater on:"));
      randomAction(false);
    }
    // Quick test.
    if (f().session().intMeasStat == 4) {
      const bool triode = rng.chance(0.5);
      auto *w = quickWindow(triode);
      note(QStringLiteral("click cmdTest of the %1 window").arg(triode ? "triode" : "pentode"));
      scheduleMidAction();
      quickTested = true;
      now.quickTest = true;
      w->cmdTest_Click();
      now.quickTest = false;
    }
    midActionAt = -1;
    // Heater off.
    if (f().session().intMeasStat == 4) pressAbort();
  }

  QString report() const {
    QString out = QStringLiteral("seed %1 (replay: VELMOR_SAFETY_SEED=%1)\n  situation:\n").arg(seed);
    for (int i = 0; i < actions.size(); ++i) out += QStringLiteral("    %1. %2\n").arg(i + 1).arg(actions[i]);
    out += QStringLiteral("  violations:\n");
    for (int i = 0; i < std::min<int>(int(violations.size()), 20); ++i) out += QStringLiteral("    ") + violations[i] + QLatin1Char('\n');
    return out;
  }
};


void OnFatalSignal(int sig) {
  const char head[] = "\n*** crash in the safety situation below ***\n";
  (void)!write(2, head, sizeof head - 1);
  (void)!write(2, g_current.data(), g_current.size());
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void Situation::note(const QString &a) {
  actions << a;
  g_current += QStringLiteral("    %1. %2\n").arg(actions.size()).arg(a).toStdString();
}

long EnvNumber(const char *name, long fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

} // namespace

class TestSafetyProperty : public QObject {
  Q_OBJECT
private slots:
  void judgeKnowsASoundCommandFromABadOne_data();
  void judgeKnowsASoundCommandFromABadOne();
  void everyCommandStaysWithinTheLimitsInForce();
};

// The decoder of this test is the judge of everything below: it must pass the worked command
// strings and catch each kind of excess.
void TestSafetyProperty::judgeKnowsASoundCommandFromABadOne_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("ext");
  QTest::addColumn<double>("vheat");
  QTest::addColumn<bool>("quick");
  QTest::addColumn<bool>("sound");
  QTest::newRow("point Va 200 Vs 200 Vg -10 Vf 6.3") << "10027F027F00CC0070" << 0 << false << 19.5 << false << true;
  QTest::newRow("anode 300 V") << "1003A3027F00CC0070" << 0 << false << 19.5 << false << true;
  QTest::newRow("anode one count above 300 V") << "1003A4027F00CC0070" << 0 << false << 19.5 << false << false;
  QTest::newRow("anode 2 V") << "10003D027F00CC0070" << 0 << false << 19.5 << false << true;
  QTest::newRow("anode below 2 V") << "10003C027F00CC0070" << 0 << false << 19.5 << false << false;
  QTest::newRow("grid -50 V") << "10027F027F03FF0070" << 0 << false << 19.5 << false << true;
  QTest::newRow("grid below -50 V") << "10027F027F04000070" << 0 << false << 19.5 << false << false;
  QTest::newRow("grid above 0 V") << "10027F027FFFFF0070" << 0 << false << 19.5 << false << false;
  QTest::newRow("heater 19.5 V on the own supply") << "400000000000000436" << 0 << false << 19.5 << false << true;
  QTest::newRow("heater over 19.5 V") << "400000000000000440" << 0 << false << 19.5 << false << false;
  QTest::newRow("external 19.5 V, 12.6 V") << "4000000000000001AB" << 0 << true << 19.5 << false << true;
  QTest::newRow("external 6.3 V, full") << "400000000000000400" << 0 << true << 6.3 << false << true;
  QTest::newRow("external 6.3 V, beyond full") << "400000000000000401" << 0 << true << 6.3 << false << false;
  QTest::newRow("external supply beyond 40 V") << "400000000000000010" << 0 << true << 100.0 << false << false;
  QTest::newRow("heater off, external figure negative") << "400000000000000000" << 0 << true << -5.0 << false << true;
  QTest::newRow("heater command with an anode") << "400001000000000000" << 0 << false << 19.5 << false << false;
  QTest::newRow("settings") << "00000000008F400808" << 0 << false << 19.5 << false << true;
  QTest::newRow("end") << "300000000000000000" << 0 << false << 19.5 << false << true;
  QTest::newRow("end with a field") << "300000000000010000" << 0 << false << 19.5 << false << false;
  QTest::newRow("unknown code") << "600000000000000000" << 0 << false << 19.5 << false << false;
  QTest::newRow("lower case") << "10027f027F00CC0070" << 0 << false << 19.5 << false << false;
  QTest::newRow("heater sweep over 6.3 V external") << "10027F027F00CC0401" << 8 << true << 6.3 << false << false;
  QTest::newRow("quick test at 250 V") << "10030A030A00CC0070" << 3 << false << 19.5 << true << true;
}

void TestSafetyProperty::judgeKnowsASoundCommandFromABadOne() {
  QFETCH(QString, command);
  QFETCH(int, type);
  QFETCH(bool, ext);
  QFETCH(double, vheat);
  QFETCH(bool, quick);
  QFETCH(bool, sound);
  InForce c{type, ext, vheat, quick};
  const QString why = Judge(command, c);
  QVERIFY2(why.isEmpty() == sound, qPrintable(why.isEmpty() ? QStringLiteral("passed") : why));
}

void TestSafetyProperty::everyCommandStaysWithinTheLimitsInForce() {
  const long only = EnvNumber("VELMOR_SAFETY_SEED", 0);
  const long count = only > 0 ? 1 : EnvNumber("VELMOR_SAFETY_COUNT", 300);
  const long first = only > 0 ? only : 1;
  std::signal(SIGSEGV, OnFatalSignal);
  std::signal(SIGABRT, OnFatalSignal);
  std::signal(SIGFPE, OnFatalSignal);

  QElapsedTimer timer;
  timer.start();
  long commands = 0, failed = 0, printed = 0, ramps = 0, measurements = 0, quickTests = 0;
  for (long s = first; s < first + count; ++s) {
    Situation sit(static_cast<uint64_t>(s));
    g_current = QStringLiteral("seed %1 (replay: VELMOR_SAFETY_SEED=%1)\n").arg(s).toStdString();
    sit.run();
    commands += sit.commands;
    ramps += sit.ramped;
    measurements += sit.measured;
    quickTests += sit.quickTested;
    if (only > 0) qInfo().noquote() << sit.report();
    if (!sit.violations.isEmpty()) {
      ++failed;
      if (printed++ < 10) qWarning().noquote() << sit.report();
    }
  }
  qInfo("%ld situations from seed %ld (%ld reached the heater on, %ld measured, %ld quick tests), "
        "%ld commands judged, %ld situations with violations, %.1f s",
        count, first, ramps, measurements, quickTests, commands, failed, timer.elapsed() / 1000.0);
  QCOMPARE(failed, 0L);
}

QTEST_MAIN(TestSafetyProperty)
#include "tst_safetyproperty.moc"
