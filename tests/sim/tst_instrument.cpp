// SPDX-License-Identifier: GPL-3.0-or-later
// The in-process instrument through its byte interface. The program's conversions are written
// out again here from the formulas, not taken from src/: the point of the simulator is that
// both sides are built separately and have to agree.
#include "velmorsim/Instrument.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <fstream>

using namespace velmorsim;

Q_DECLARE_METATYPE(velmorsim::Tube)
Q_DECLARE_METATYPE(velmorsim::Wiring)

namespace {

// ---- the program's side of the wire ----
constexpr double kHv = 6800.0 / 476800.0 * 1024.0 / 5.0;
constexpr int kGainFactor[8] = {1, 2, 5, 10, 20, 50, 100, 200};

std::string hex4(int n) { return QString::asprintf("%04X", n & 0xFFFF).toStdString(); }

int hvCount(double v, double vsup, double cal = 1.0) { return int(std::floor(kHv * (v + vsup) * cal)); }
int gridCount(double vg) { return int(std::floor(vg * -1023.0 / 50.0 + 0.00001)); }
int heaterCount(double vf, double vref) { return int(std::floor(vf * vf * 1024.0 / (vref * vref))); }

std::string point(const char *code, double va, double vs, double vg, double vf, double vsup, double calVa = 1.0) {
  return code + hex4(hvCount(va, vsup, calVa)) + hex4(hvCount(vs, vsup)) + hex4(gridCount(vg)) +
         hex4(heaterCount(vf, vsup));
}
std::string heater(double vf, double vsup) { return "40000000000000" + hex4(heaterCount(vf, vsup)); }
std::string settings(const char *compliance, const char *averaging, const char *isRange, const char *iaRange) {
  return std::string("0000000000") + compliance + averaging + isRange + iaRange;
}
const std::string kAutoSettings = "00000000008F400808";
const std::string kPing = "500000000000000000";
const std::string kEnd = "300000000000000000";

struct Result {
  bool valid = false;
  int status = 0, ia = 0, iaComp = 0, is = 0, isComp = 0, va = 0, vs = 0, vpower = 0, vneg = 0;
  int gIa = 0, gIs = 0;
};

Result parse(const std::string &s) {
  Result r;
  static const QRegularExpression layout("^[0-9A-F]{34}[0-9]{4}$");
  if (s.size() != 38 || !layout.match(QString::fromStdString(s)).hasMatch()) return r;
  auto h = [&](int pos, int len) { return std::stoi(s.substr(pos, len), nullptr, 16); };
  r.status = h(0, 2);
  int *fields[] = {&r.ia, &r.iaComp, &r.is, &r.isComp, &r.va, &r.vs, &r.vpower, &r.vneg};
  for (int k = 0; k < 8; ++k) *fields[k] = h(2 + 4 * k, 4);
  r.gIa = std::stoi(s.substr(34, 2));
  r.gIs = std::stoi(s.substr(36, 2));
  r.valid = r.gIa <= 7 && r.gIs <= 7;
  return r;
}

double currentMa(int n, int gainIndex = 0, int averaging = 1, double cal = 1.0) {
  return n * 5.0 / 1024.0 * 1000.0 * cal / 17.8 / kGainFactor[gainIndex] / averaging;
}
double volts(int n, double vsup, double cal = 1.0) { return n * 5.0 / 1024.0 * 476800.0 / (6800.0 * cal) - vsup; }
double supplyVolts(int n) { return n * 5.0 / 1024.0 * 8600.0 / 1800.0; }
double negativeVolts(int n) { return 49000.0 / 2000.0 * 5.0 * (n / 1024.0 - 1.0) + 5.0; }
int autoAveraging(const Result &r) {
  static const int table[8] = {1, 1, 1, 1, 2, 2, 4, 8};
  return table[std::max(r.gIa, r.gIs)];
}

// ---- a fast, well-behaved program on the other end ----
struct Bench {
  Instrument inst;
  double t = 100.0;
  int echoFaults = 0;

  explicit Bench(Options o = warm()) : inst(std::move(o)) {}

  static Options warm() {
    Options o;
    o.heaterTauSeconds = 0.0;
    return o;
  }

  // Sends a command a byte every millisecond, counts echoes that did not come back right,
  // and returns what came after the echoes.
  std::string send(const std::string &cmd) {
    std::string rest;
    for (char c : cmd) {
      t += 0.001;
      const std::string r = inst.feed(c, t);
      if (r.empty() || r[0] != c) ++echoFaults;
      if (!r.empty()) rest += r.substr(1);
    }
    return rest;
  }
  // Everything that comes back, unchecked.
  std::string raw(const std::string &bytes) {
    std::string out;
    for (char c : bytes) out += inst.feed(c, t += 0.001);
    return out;
  }
  Result measure(double va, double vs, double vg, double vf = 6.3) {
    return parse(send(point("10", va, vs, vg, vf, inst.options().supplyVolts)));
  }
  void heatUp(const std::string &settingsCmd = kAutoSettings) {
    send(settingsCmd);
    send(heater(6.3, inst.options().supplyVolts));
  }
};

Options with(Tube tube, Wiring wiring) {
  Options o = Bench::warm();
  o.tube = tube;
  o.wiring = wiring;
  return o;
}

} // namespace

class TestInstrument : public QObject {
  Q_OBJECT

private slots:
  void echoesEachByteAndAnswersInTheResultLayout() {
    Bench b;
    QVERIFY(b.send(kAutoSettings).empty());
    QVERIFY(b.send(heater(6.3, 18.66)).empty());
    const std::string measured = b.send(point("10", 250, 0, -2, 6.3, 18.66));
    const std::string pinged = b.send(kPing);
    QCOMPARE(b.echoFaults, 0);
    for (const std::string &r : {measured, pinged}) {
      QCOMPARE(r.size(), size_t(38));
      const Result p = parse(r);
      QVERIFY2(p.valid, r.c_str());
      QCOMPARE(p.status, 0);
    }
    QCOMPARE(b.inst.commandLog().size(), size_t(4));
    QCOMPARE(b.inst.commandLog()[2], point("10", 250, 0, -2, 6.3, 18.66));
  }

  void commandsWithoutResultOnlyEcho_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("noted"); // the instrument records that it did not understand
    QTest::newRow("settings") << QString::fromStdString(kAutoSettings) << false;
    QTest::newRow("apply") << QString::fromStdString(point("20", 100, 100, -1, 6.3, 18.66)) << false;
    QTest::newRow("end") << QString::fromStdString(kEnd) << false;
    QTest::newRow("heater") << QString::fromStdString(heater(6.3, 18.66)) << false;
    QTest::newRow("unknown code") << "700000000000000000" << true;
    QTest::newRow("measure, field not hex") << "1003A3000000ZZ0070" << true;
    QTest::newRow("settings, unknown compliance") << "000000000077010808" << true;
  }

  void commandsWithoutResultOnlyEcho() {
    QFETCH(QString, command);
    QFETCH(bool, noted);
    Bench b;
    const std::string cmd = command.toStdString();
    QCOMPARE(cmd.size(), size_t(18));
    QCOMPARE(b.send(cmd), std::string());
    QCOMPARE(b.echoFaults, 0);
    QCOMPARE(!b.inst.notes().empty(), noted);
    QCOMPARE(b.inst.commandLog().size(), size_t(1));
  }

  void unknownSettingsCodesKeepTheOldOnes() {
    Bench b;
    b.send(settings("A2", "04", "03", "05"));
    b.send(settings("77", "03", "0A", "09"));
    QCOMPARE(b.inst.state().complianceMa, 25.0);
    QCOMPARE(b.inst.state().averagingCode, 4);
    QCOMPARE(b.inst.state().isRange, 3);
    QCOMPARE(b.inst.state().iaRange, 5);
    QCOMPARE(b.inst.notes().size(), size_t(4));
  }

  void escapeDropsAPartialCommandWithoutEcho() {
    Bench b;
    QCOMPARE(b.raw("1003A3"), std::string("1003A3"));
    QCOMPARE(b.raw("'"), std::string()); // the program does not wait for an echo of it
    QVERIFY(b.inst.pendingInput().empty());
    QCOMPARE(b.send(kPing).size(), size_t(38));
    QCOMPARE(b.inst.commandLog(), std::vector<std::string>{kPing});
    QCOMPARE(b.inst.bytesReceived(), 6 + 18);
  }

  // After a broken exchange the program gives up in the middle of a command; the next one
  // must not be shifted by the leftovers.
  void idleGapDropsAPartialCommand_data() {
    QTest::addColumn<double>("gap");
    QTest::addColumn<bool>("pingAnswered");
    QTest::newRow("after a pause") << 1.5 << true;
    QTest::newRow("without pause the bytes run together") << 0.5 << false;
  }

  void idleGapDropsAPartialCommand() {
    QFETCH(double, gap);
    QFETCH(bool, pingAnswered);
    Bench b;
    b.raw("40000");
    b.t += gap;
    QCOMPARE(b.send(kPing).size(), pingAnswered ? size_t(38) : size_t(0));
    QCOMPARE(b.inst.commandLog().back(), pingAnswered ? kPing : std::string("400005000000000000"));
  }

  void pingReportsTheSupplies_data() {
    QTest::addColumn<double>("supply");
    QTest::newRow("default") << 18.66;
    QTest::newRow("too low for the program") << 16.9;
    QTest::newRow("too high for the program") << 22.1;
  }

  void pingReportsTheSupplies() {
    QFETCH(double, supply);
    Options o = Bench::warm();
    o.supplyVolts = supply;
    Bench b(o);
    const Result r = parse(b.send(kPing));
    QVERIFY(r.valid);
    QVERIFY2(std::abs(supplyVolts(r.vpower) - supply) < 0.025, qPrintable(QString::number(supplyVolts(r.vpower))));
    QVERIFY2(std::abs(negativeVolts(r.vneg) - (-60.0)) < 0.15, qPrintable(QString::number(negativeVolts(r.vneg))));
    // Outputs off: both read back as 0 V once the supply is taken off again.
    QVERIFY(std::abs(volts(r.va, supply)) < 0.35);
    QVERIFY(std::abs(volts(r.vs, supply)) < 0.35);
    QCOMPARE(r.ia, 0);
    QCOMPARE(r.is, 0);
  }

  void a12AX7MeasuredOverTheWire() {
    Bench b;
    b.heatUp();
    const Result r = b.measure(250.0, 0.0, -2.0);
    QVERIFY(r.valid);
    const InstrumentState &s = b.inst.state();
    QCOMPARE(r.status, 0);
    // The whole chain: the count means 250 V, the tube sees it less the sense resistor and
    // the output drop, and the program reads back what the supply put out.
    QVERIFY(std::abs(volts(r.va, 18.66) - 250.0) < 0.35);
    QVERIFY(std::abs(s.anode.setVolts - 250.0) < 0.35);
    QVERIFY(std::abs(s.anode.tubeVolts - (s.anode.setVolts - 0.6 - s.anode.currentMa * 0.0178)) < 1e-6);
    QVERIFY(std::abs(s.gridVolts - (-40.0 * 50.0 / 1023.0)) < 1e-9); // count 40 of 1023 for -50 V
    const double ia = currentMa(r.ia, r.gIa, autoAveraging(r));
    QVERIFY2(ia > 0.85 && ia < 1.1, qPrintable(QString::number(ia)));
    QVERIFY(std::abs(ia - triodeCurrent(tubeParams(Tube::T12AX7), s.anode.tubeVolts, s.gridVolts)) < 0.002);
    QVERIFY(std::abs(currentMa(r.iaComp) - ia) < 0.3); // gain 1: a quarter of a mA a count
    QCOMPARE(r.gIa, 7);
    QCOMPARE(r.gIs, 7); // nothing on the screen supply: highest gain
    QCOMPARE(r.ia % 8, 0); // automatic averaging: eight readings summed
  }

  void wiringsRouteTheCurrents_data() {
    QTest::addColumn<Tube>("tube");
    QTest::addColumn<Wiring>("wiring");
    QTest::addColumn<double>("va");
    QTest::addColumn<double>("vs");
    QTest::addColumn<double>("vg");
    QTest::newRow("double triode") << Tube::T12AU7 << Wiring::Double << 200.0 << 120.0 << -4.0;
    QTest::newRow("6SN7 double") << Tube::T6SN7 << Wiring::Double << 150.0 << 150.0 << -2.0;
    QTest::newRow("pentode") << Tube::EL84 << Wiring::Pentode << 250.0 << 250.0 << -7.3;
    QTest::newRow("pentode low anode") << Tube::T6L6GC << Wiring::Pentode << 20.0 << 250.0 << -20.0;
    QTest::newRow("positive grid") << Tube::T12AX7 << Wiring::PosGrid << 100.0 << 5.0 << -10.0;
    QTest::newRow("triode-strapped pentode") << Tube::EL34 << Wiring::Triode << 150.0 << 0.0 << -20.0;
  }

  void wiringsRouteTheCurrents() {
    QFETCH(Tube, tube);
    QFETCH(Wiring, wiring);
    QFETCH(double, va);
    QFETCH(double, vs);
    QFETCH(double, vg);
    Options o = with(tube, wiring);
    o.gridLaw = GridLaw::VgOnly; // the positive grid's current from Vg alone
    Bench b(o);
    b.heatUp(settings("00", "01", "08", "08")); // no limit, no averaging, automatic ranges
    const Result r = b.measure(va, vs, vg);
    QVERIFY(r.valid);
    QCOMPARE(r.status, 0);
    const InstrumentState &s = b.inst.state();
    const TubeParams &p = tubeParams(tube);
    const double aV = s.anode.tubeVolts, sV = s.screen.tubeVolts, g = s.gridVolts;
    double ia = 0, is = 0;
    switch (wiring) {
    case Wiring::Double: ia = triodeCurrent(p, aV, g); is = triodeCurrent(p, sV, g); break;
    case Wiring::Pentode: ia = pentodeAnodeCurrent(p, aV, sV, g); is = pentodeScreenCurrent(p, sV, g); break;
    case Wiring::PosGrid:
      QVERIFY(g > 3.0 && g < 5.0); // the screen supply, not the negative grid supply
      is = positiveGridCurrent(p, sV);
      ia = triodeCurrent(p, aV, g);
      break;
    case Wiring::Triode: ia = pentodeAnodeCurrent(p, aV, aV, g) + pentodeScreenCurrent(p, aV, g); break;
    }
    QVERIFY(ia > 0.0);
    auto close = [](double got, double want, int gain) {
      return std::abs(got - want) <= std::max(0.01 * want, currentMa(1, gain)); // 1 % or one count
    };
    QVERIFY2(close(currentMa(r.ia, r.gIa), ia, r.gIa), qPrintable(QString("Ia %1 / %2").arg(currentMa(r.ia, r.gIa)).arg(ia)));
    QVERIFY2(close(currentMa(r.is, r.gIs), is, r.gIs), qPrintable(QString("Is %1 / %2").arg(currentMa(r.is, r.gIs)).arg(is)));
    QVERIFY(std::abs(volts(r.va, 18.66) - va) < 0.35);
    QVERIFY(std::abs(volts(r.vs, 18.66) - vs) < 0.35);
  }

  // The division law: the instrument reports the law's grid current in the screen channel and
  // its anode current, at the voltages the electrodes really get.
  void positiveGridDividesTheCathodeCurrent() {
    Bench b(with(Tube::T12AU7, Wiring::PosGrid));
    b.heatUp(settings("00", "01", "08", "08"));
    const TubeParams &p = tubeParams(Tube::T12AU7);
    double lastIg = 1e9;
    for (double va : {10.0, 50.0, 200.0}) {
      const Result r = b.measure(va, 10.0, -10.0);
      QVERIFY(r.valid);
      const InstrumentState &s = b.inst.state();
      const DividedCurrents want = dividedTriodeCurrents(p, s.anode.tubeVolts, s.gridVolts);
      const double ia = currentMa(r.ia, r.gIa), ig = currentMa(r.is, r.gIs);
      QVERIFY2(std::abs(ia - want.ia) <= std::max(0.01 * want.ia, currentMa(1, r.gIa)), qPrintable(QString::number(ia)));
      QVERIFY2(std::abs(ig - want.ig) <= std::max(0.01 * want.ig, currentMa(1, r.gIs)), qPrintable(QString::number(ig)));
      QVERIFY(ig < lastIg); // the grid takes less as the anode rises above it
      lastIg = ig;
    }
  }

  void impossibleWiringsAreRefused() {
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Instrument(with(Tube::T12AX7, Wiring::Pentode)));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Instrument(with(Tube::EL34, Wiring::Double)));
  }

  // Across the whole range of an EL34's anode current the automatic range takes the highest
  // gain whose reading still fits in ten bits.
  void automaticRangeTakesTheHighestGainThatFits() {
    Bench b(with(Tube::EL34, Wiring::Pentode));
    b.heatUp(settings("00", "01", "08", "08"));
    int lowest = 7, highest = 0;
    for (double vg = -40.0; vg <= 0.0; vg += 2.5) {
      const Result r = b.measure(100.0, 100.0, vg);
      QVERIFY(r.valid);
      const double trueMa = b.inst.state().anode.currentMa;
      auto counts = [&](int g) { return trueMa / 1000.0 * 17.8 * kGainFactor[g] * 1024.0 / 5.0; };
      QVERIFY(r.ia <= 1023);
      if (r.gIa > 0) QVERIFY(counts(r.gIa) <= 1023.0);
      if (r.gIa < 7) QVERIFY2(counts(r.gIa + 1) > 1023.0, qPrintable(QString("Vg %1 gain %2").arg(vg).arg(r.gIa)));
      lowest = std::min(lowest, r.gIa);
      highest = std::max(highest, r.gIa);
    }
    QVERIFY(lowest <= 1 && highest == 7); // the sweep really crossed the ranges
  }

  void fixedRangesClipWhenTheCurrentIsTooLarge_data() {
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("gainIndex");
    QTest::addColumn<bool>("clipped"); // about 81 mA flows
    QTest::newRow("200 mA") << "00" << 0 << false;
    QTest::newRow("100 mA") << "01" << 1 << false;
    QTest::newRow("40 mA") << "02" << 2 << true;
    QTest::newRow("1 mA") << "07" << 7 << true;
  }

  void fixedRangesClipWhenTheCurrentIsTooLarge() {
    QFETCH(QString, range);
    QFETCH(int, gainIndex);
    QFETCH(bool, clipped);
    Bench b(with(Tube::EL34, Wiring::Pentode));
    const std::string code = range.toStdString();
    b.heatUp(settings("00", "02", code.c_str(), code.c_str()));
    const Result r = b.measure(100.0, 100.0, 0.0);
    QCOMPARE(r.gIa, gainIndex);
    QCOMPARE(r.gIs, gainIndex);
    if (clipped) QCOMPARE(r.ia, 2 * 1023);
    else QVERIFY(std::abs(currentMa(r.ia, gainIndex, 2) - b.inst.state().anode.currentMa) < currentMa(1, gainIndex));
  }

  // The program divides by the averaging factor, so the field must be the sum of that many
  // readings: every averaging decodes to the same current.
  void averagingSumsTheReadings_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("factor");
    QTest::newRow("none") << "01" << 1;
    QTest::newRow("2X") << "02" << 2;
    QTest::newRow("8X") << "08" << 8;
    QTest::newRow("32X") << "20" << 32;
    QTest::newRow("automatic") << "40" << 8; // both gains at index 7
  }

  void averagingSumsTheReadings() {
    QFETCH(QString, code);
    QFETCH(int, factor);
    Bench once;
    once.heatUp(settings("8F", "01", "08", "08"));
    const Result single = once.measure(250.0, 0.0, -2.0);
    Bench b;
    b.heatUp(settings("8F", code.toStdString().c_str(), "08", "08"));
    const Result r = b.measure(250.0, 0.0, -2.0);
    QCOMPARE(r.ia, factor * single.ia);
    QCOMPARE(r.iaComp, single.iaComp); // the limit comparator's reading is not averaged
    QVERIFY(r.ia < 0x8000);            // 32 readings of 1023 still fit the positive range
  }

  void complianceLimitsTheCurrent_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("limit"); // mA, 0 = off
    QTest::addColumn<bool>("error");
    QTest::newRow("25 mA") << "A2" << 25.0 << true;
    QTest::newRow("50 mA") << "A4" << 50.0 << true;
    QTest::newRow("75 mA") << "81" << 75.0 << true;
    QTest::newRow("100 mA") << "84" << 100.0 << false;
    QTest::newRow("200 mA") << "8F" << 200.0 << false;
    QTest::newRow("off") << "00" << 0.0 << false;
  }

  void complianceLimitsTheCurrent() {
    QFETCH(QString, code);
    QFETCH(double, limit);
    QFETCH(bool, error);
    Bench b(with(Tube::EL34, Wiring::Pentode)); // about 81 mA at 100 V, 0 V grid
    b.heatUp(settings(code.toStdString().c_str(), "01", "08", "08"));
    const Result r = b.measure(100.0, 100.0, 0.0);
    QVERIFY(r.valid);
    QCOMPARE(r.status, error ? 0x11 : 0x00);
    const double ia = currentMa(r.ia, r.gIa);
    if (error) {
      QVERIFY2(std::abs(ia - limit) < 0.3, qPrintable(QString::number(ia)));
      QVERIFY(volts(r.va, 18.66) < 99.0); // the supply gave way to hold the limit
    } else {
      QVERIFY(ia > 75.0 && ia < 90.0);
      QVERIFY(std::abs(volts(r.va, 18.66) - 100.0) < 0.35);
    }
    // The next point within the limit is clean again.
    QCOMPARE(b.measure(100.0, 100.0, -30.0).status, 0);
  }

  // A tube of a batch: both sections of a double triode follow their own sampled laws.
  void spreadTubeSectionsFollowTheirSamples() {
    Options o = with(Tube::T12AU7, Wiring::Double);
    o.spreadSeed = 5;
    Bench b(o);
    b.heatUp(settings("00", "01", "08", "08"));
    const Result r = b.measure(200, 200, -4);
    const InstrumentState &s = b.inst.state();
    const TubeParams &type = tubeParams(Tube::T12AU7);
    const double ia = triodeCurrent(sampleOfType(type, 5, 0), s.anode.tubeVolts, s.gridVolts);
    const double is = triodeCurrent(sampleOfType(type, 5, 1), s.screen.tubeVolts, s.gridVolts);
    QVERIFY(std::abs(currentMa(r.ia, r.gIa) - ia) <= std::max(0.01 * ia, currentMa(1, r.gIa)));
    QVERIFY(std::abs(currentMa(r.is, r.gIs) - is) <= std::max(0.01 * is, currentMa(1, r.gIs)));
    QVERIFY(std::abs(ia - triodeCurrent(type, s.anode.tubeVolts, s.gridVolts)) > 0.01 * ia);
    QVERIFY(std::abs(ia - is) > 0.002 * ia);
  }

  void heaterWarmsUpWithItsTimeConstant() {
    Options o;
    o.heaterTauSeconds = 2.0;
    Bench b(o);
    b.heatUp();
    const double cold = currentMa(b.measure(250.0, 0.0, -2.0).ia, 7, 8);
    b.t += 30.0;
    const double warm = currentMa(b.measure(250.0, 0.0, -2.0).ia, 7, 8);
    QVERIFY2(cold < 0.05 * warm, qPrintable(QString("%1 / %2").arg(cold).arg(warm)));
    QVERIFY(warm > 0.85);
    b.send(heater(0.0, 18.66));
    b.t += 30.0;
    QCOMPARE(parse(b.send(kPing)).ia, 0);
  }

  void underHeatedCathodeEmitsLess() {
    Bench b;
    b.heatUp();
    const double full = b.inst.state().emission;
    b.send(heater(4.0, 18.66));
    QCOMPARE(full, 1.0);
    QVERIFY(b.inst.state().emission < 0.5);
    QVERIFY(std::abs(b.inst.state().heaterVolts - 4.0) < 0.05); // the count's square law undone
  }

  // A worn cathode: less emission at full heat, and a larger fall when the heater is turned
  // down to 90 % (a new one does not fall at all there).
  void wornCathode() {
    double lastFall = -1, lastFull = 2;
    for (double wear : {0.0, 0.5, 0.9, 1.0}) {
      Options o = Bench::warm();
      o.wear = wear;
      Bench b(o);
      b.heatUp();
      const double full = b.inst.state().emission;
      b.send(heater(6.3 * 0.9, 18.66));
      const double low = b.inst.state().emission;
      QVERIFY(full < lastFull);
      lastFull = full;
      if (wear == 1.0) {
        QCOMPARE(full, 0.0);
        continue;
      }
      QCOMPARE(full, 1.0 - wear * wear);
      const double fall = 1 - low / full;
      QVERIFY2(fall > lastFall, qPrintable(QString::number(fall)));
      if (wear == 0.0) QVERIFY(fall < 0.02); // the heater count's rounding only
      lastFall = fall;
    }
    QVERIFY(lastFall > 0.15);
  }

  void endCommandSwitchesTheOutputsOff() {
    Bench b;
    b.heatUp();
    QVERIFY(b.measure(250.0, 0.0, -2.0).ia > 0);
    b.send(kEnd);
    const Result r = parse(b.send(kPing));
    QCOMPARE(r.ia, 0);
    QVERIFY(std::abs(volts(r.va, 18.66)) < 0.35);
    QCOMPARE(b.inst.state().heaterVolts > 6.0, true); // the heater stays on between measurements
  }

  // The instrument's own gain errors are what the program's calibration factors undo.
  void calibrationFactorsUndoTheDeviations() {
    Options o = Bench::warm();
    o.deviations.anodeVolts = 1.04;
    o.deviations.anodeCurrent = 0.97;
    Bench b(o);
    b.heatUp(settings("8F", "01", "08", "08"));
    const Result r = parse(b.send(point("10", 250.0, 0.0, -2.0, 6.3, 18.66, 1.04)));
    QVERIFY(std::abs(b.inst.state().anode.setVolts - 250.0) < 0.35);
    QVERIFY(std::abs(volts(r.va, 18.66, 1.04) - 250.0) < 0.35);
    const double ia = currentMa(r.ia, r.gIa, 1, 0.97);
    QVERIFY(std::abs(ia - b.inst.state().anode.currentMa) < 0.002);
  }

  // ---- injected faults ----

  void wrongEchoAtOneByte_data() {
    QTest::addColumn<int>("k");
    QTest::newRow("fifth byte of the first command") << 5;
    QTest::newRow("last byte of the ping") << 36;
  }

  void wrongEchoAtOneByte() {
    QFETCH(int, k);
    Options o = Bench::warm();
    o.faults.wrongEchoAt = k;
    Bench b(o);
    const std::string bytes = kAutoSettings + kPing;
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const std::string r = b.inst.feed(bytes[i], b.t += 0.001);
      QVERIFY(!r.empty());
      QCOMPARE(r[0] != bytes[i], int(i) + 1 == k);
      out += r;
    }
    QCOMPARE(out.size(), size_t(36 + 38)); // the instrument itself got the byte right
    QCOMPARE(b.inst.commandLog().back(), kPing);
  }

  void noEchoFromAByte() {
    Options o = Bench::warm();
    o.faults.noEchoFrom = 20;
    Bench b(o);
    QCOMPARE(b.raw(kAutoSettings), kAutoSettings);
    QCOMPARE(b.raw(kPing), std::string("5")); // byte 19 still echoed, then silence
    QCOMPARE(b.raw(kPing), std::string());
    QCOMPARE(b.inst.commandLog().size(), size_t(3)); // it still listens
  }

  void cutResults_data() {
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("lengths"); // of three successive results
    QTest::newRow("every result after 20") << 20 << 0 << QList<int>{20, 20, 20};
    QTest::newRow("only the second") << 20 << 2 << QList<int>{38, 20, 38};
    QTest::newRow("no result at all") << 0 << 0 << QList<int>{0, 0, 0};
    QTest::newRow("off") << -1 << 0 << QList<int>{38, 38, 38};
  }

  void cutResults() {
    QFETCH(int, after);
    QFETCH(int, index);
    QFETCH(QList<int>, lengths);
    Options o = Bench::warm();
    o.faults.cutResultAfter = after;
    o.faults.cutResultIndex = index;
    QList<int> got;
    Bench c(o);
    c.heatUp();
    got << int(c.send(kPing).size());
    got << int(c.send(point("10", 100, 0, -1, 6.3, 18.66)).size());
    got << int(c.send(kPing).size());
    QCOMPARE(got, lengths);
    QCOMPARE(c.echoFaults, 0);
  }

  void portVanishesAfterNCommands() {
    Options o = Bench::warm();
    o.faults.vanishAfter = 2;
    Bench b(o);
    QVERIFY(b.send(kAutoSettings).empty());
    QVERIFY(!b.inst.vanished());
    QCOMPARE(b.send(kPing).size(), size_t(38)); // the last command is answered in full
    QVERIFY(b.inst.vanished());
    QCOMPARE(b.raw(kPing), std::string());
    QCOMPARE(b.inst.commandLog().size(), size_t(2));
  }

  void logFileHasOneLinePerCommand() {
    QTemporaryDir dir;
    Options o = Bench::warm();
    o.logPath = dir.filePath("commands.log").toStdString();
    {
      Bench b(o);
      b.raw("40");
      b.raw("'");
      b.send(kAutoSettings);
      b.send(kPing);
      // Flushed per line: readable while the instrument lives.
      std::ifstream in(o.logPath);
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      QCOMPARE(lines, b.inst.commandLog());
      QCOMPARE(lines, (std::vector<std::string>{kAutoSettings, kPing}));
    }
    o.logPath = dir.filePath("no/such/dir/commands.log").toStdString();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, Instrument{o});
  }
};

QTEST_MAIN(TestInstrument)
#include "tst_instrument.moc"
