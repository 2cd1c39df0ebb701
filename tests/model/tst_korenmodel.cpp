// SPDX-License-Identifier: GPL-3.0-or-later
// The model core: Koren's equations against hand-computed values, recovery of the simulator's
// published parameters from families measured through the whole program, the cases a fit must
// refuse, and the SPICE file as ngspice reads it.
#include "RunRig.h"
#include "gui/FrmCom.h"
#include "model/Koren.h"
#include "model/ModelFit.h"
#include "model/SpiceModel.h"
#include "velmorsim/TubeModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace model;

// Checks the tube model at three levels: the equations alone, the fit on tables of measured
// points, and the exported SPICE text run through ngspice. The fit tests drive the program's own
// form against an in-process simulator, copy the matrix and run record out of its session, and
// compare the fitted parameters with those the simulator computes from. Hand-made matrices pin the
// voltage conversion, the refusal messages and the points left out under a compliance limit.
// Matrix rows hold the curve number in column 0, Ia and Is in 1 and 2, and Vg, Vs and Va in 4, 5
// and 6. Each measurement builds its own rig, so the tests share constants but no state.
Q_DECLARE_METATYPE(MeasMatrix)

namespace {

// The values are positional: MU, EX, KG1, KP, KVB, KG2, then KVB2 and VCT. A triode has no screen,
// so its KG2 is 0. Reordering the fields of KorenParams would silently change the meaning of these
// sets.
const KorenParams k12AX7{100, 1.4, 1060, 600, 300, 0};
const KorenParams kEL84{19, 1.35, 600, 200, 24, 4500};
const KorenParams k12AX7CH{100, 1.4, 1060, 600, 300, 0, 40, 0.4};

// A measured family from the in-process simulator, through the program's own measurement.
struct Family {
  velmorsim::Tube tube;
  velmorsim::Wiring wiring;
  Kind kind;
  int type;
  // Texts as typed into the form: the end of the sweep, the blank-separated values of the stepped
  // voltage, and the constant voltage. An empty const1 leaves the form's own value in place.
  QString stop, steps, const1;
  int compliance = 0; // list position of cboCompliance
  // The debug window's voltage correction: on, the matrix holds the anode and screen voltages
  // the instrument measured; off, the set-points.
  bool correction = true;
  // An instrument whose set gains are off by a few percent, undone by the calibration, and
  // whose supply is not the 19.0 V reference.
  bool calibrated = false;
};

// Copies of what a run leaves in the form's session. They are held by value because the rig, and
// the session with it, is gone once Measure() returns. The run record is optional, so it has to be
// checked before it is dereferenced.
struct Measured {
  MeasMatrix m;
  bool compliance = false;
  int16_t type = 0;
  std::optional<RunRecord> run;
};

// Runs one family through the real form: simulator options, then the rig, then the settings, the
// heater, and the start button's handler. The session is read directly after the handler, so this
// relies on the handler returning only when the run is finished.
Measured Measure(const Family &f) {
  velmorsim::Options o = RigOptions();
  o.tube = f.tube;
  o.wiring = f.wiring;
  // The options have to be complete before the rig is built from them. The deviations are gain
  // factors, so 0.98 stands for an anode voltage set 2 % low and 1.02 for a grid voltage set 2 %
  // high.
  if (f.calibrated) {
    o.supplyVolts = 18.66;
    o.deviations.anodeVolts = 0.98;
    o.deviations.screenVolts = 1.015;
    o.deviations.gridVolts = 1.02;
  }
  RunRig rig(o);
  Form1 &w = rig.f();
  // The calibration factors are the very deviations given to the simulator: 1 for the anode, 2 for
  // the screen, 6 for the grid. If the two sets differed, the recovery rows with a calibrated
  // instrument would compare a wrongly scaled run with the true parameters.
  if (f.calibrated) {
    w.session().dblCalVar1 = o.deviations.anodeVolts;
    w.session().dblCalVar2 = o.deviations.screenVolts;
    w.session().dblCalVar6 = o.deviations.gridVolts;
  }
  w.cboMeasType->setCurrentIndex(f.type);
  TypeAndEnter(w.txtMeasStop, f.stop);
  TypeAndEnter(w.txtVar2, f.steps);
  if (!f.const1.isEmpty()) TypeAndEnter(w.txtConst1, f.const1);
  w.cboCompliance->setCurrentIndex(f.compliance);
  w.frmCom()->chkcorrection->setChecked(f.correction);
  rig.heaterOn();
  w.cmdMeasStart_Click();
  return {w.session().dblMeasMatrix, w.session().blnComplianceError, w.session().setup.intMeasType,
          w.session().runRecord};
}

// The fit of a measured family as the model window asks for it: on the applied voltages of
// the run, or (none) on the voltages the matrix holds.
FitOutcome Fit(const Measured &meas, Kind kind, bool applied = true) {
  // The name "t" is the title of the measurement that error texts quote. The limit starts at 0 and
  // the conversion empty; both are filled in from the run record if there is one.
  FitRequest req{kind, meas.type, QStringLiteral("t"), meas.compliance, 0, std::nullopt};
  if (meas.run) {
    req.complianceMa = meas.run->complianceMa;
    // Leaving the conversion empty is what makes the fit work on the matrix voltages. recovery()
    // fits the same run both ways and compares the two.
    if (applied) req.conversion = meas.run->conversion;
  }
  return FitModel(meas.m, req);
}

// Relative to the truth, which therefore must not be 0: KG2 is checked for pentodes only, and VCT
// by its absolute difference.
double RelErr(double value, double truth) { return std::abs(value - truth) / std::abs(truth); }

// RMS of the fitted model against the simulator's own equations at the measured set-points,
// in percent of the largest simulated current.
double RmsAgainstSimulator(const TubeModel &t, const velmorsim::TubeParams &sp, const MeasMatrix &m) {
  // Both sides are evaluated at the same voltages and the measured currents in the matrix are not
  // used, so the result shows the error of the parameters without the noise of the readings. With
  // no measured row it is 0 / 0, a NaN, and a check such as rms < 0.5 then fails.
  double sum = 0, top = 0;
  int n = 0;
  // Stops at the first row whose curve number is not positive, which is how the end of the
  // measured rows is marked, or at the end of the block if it is full.
  for (int r = 0; r < kBlockRows && CurveNumber(m, r) > 0; ++r) {
    const double va = m[size_t(r)][6], vs = m[size_t(r)][5], vg = m[size_t(r)][4];
    const double truth = sp.pentode ? velmorsim::pentodeAnodeCurrent(sp, va, vs, vg) : velmorsim::triodeCurrent(sp, va, vg);
    const double d = ModelIa(t, va, vs, vg) - truth;
    sum += d * d;
    top = std::max(top, truth);
    ++n;
  }
  return 100.0 * std::sqrt(sum / n) / top;
}

// A block of rows by hand: (curve, Ia, Is, Vg, Vs, Va) each.
MeasMatrix Block(std::initializer_list<std::array<double, 6>> rows) {
  // Spreads six values over seven columns, with a fixed 6.3 in column 3: {1, 0.4, 0, -0.5, 0, 100}
  // becomes {1, 0.4, 0, 6.3, -0.5, 0, 100}. The matrix has to be longer than the list, since one
  // more row is written as the end mark.
  MeasMatrix m = NewMatrix();
  int r = 0;
  for (const auto &x : rows) m[size_t(r++)] = {x[0], x[1], x[2], 6.3, x[3], x[4], x[5]};
  // The curve number after the last row is 0 and ends the readers' loops. An empty list puts -1
  // into the very first row instead, the mark also used for rows that were composed but not
  // measured.
  m[size_t(r)][0] = r == 0 ? -1 : 0;
  return m;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot once per row of the slot with
// the same name plus _data. A failed QVERIFY or QCOMPARE only returns from the function it stands
// in, which is why the helpers above return their results and leave the checks to the slots.
class TestKorenModel : public QObject {
  Q_OBJECT
private slots:
  void equations_data();
  void equations();
  void recovery_data();
  void recovery();
  void recoveryWithoutTheTubesOwnStart();
  void cohenHelieAgainstKoren_data();
  void cohenHelieAgainstKoren();
  void appliedVoltages();
  void refusals_data();
  void refusals();
  void complianceLimitedPointsAreLeftOut();
  void spiceNames_data();
  void spiceNames();
  void spiceFileAgreesWithNgspice_data();
  void spiceFileAgreesWithNgspice();
  void spiceFileGivesACoupledAnodeAnOperatingPoint();
};

// One row per operating point, for all three laws. The "is" column is compared for pentodes only;
// triode rows carry 0 there as a filler.
void TestKorenModel::equations_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<double>("va");
  QTest::addColumn<double>("vs");
  QTest::addColumn<double>("vg");
  QTest::addColumn<double>("ia");
  QTest::addColumn<double>("is");
  // 12AX7: MU 100, EX 1.4, KG1 1060, KP 600, KVB 300; currents in mA.
  QTest::newRow("12AX7 250 V -2 V") << int(Kind::Triode) << 250.0 << 0.0 << -2.0 << 0.9518032098915913 << 0.0;
  // By hand: with Vg 0 the root drops out, leaving E1 = 100 / 600 x ln(1 + exp(600 / 100)) =
  // 1.0004 V. Then 2 x 1.0004^1.4 / 1060 gives 1.888 mA; the 2 is the doubling that Koren's law
  // applies for a positive E1.
  QTest::newRow("12AX7 100 V 0 V") << int(Kind::Triode) << 100.0 << 0.0 << 0.0 << 1.8878824670408842 << 0.0;
  QTest::newRow("12AX7 300 V -1 V") << int(Kind::Triode) << 300.0 << 0.0 << -1.0 << 5.016636391701302 << 0.0;
  QTest::newRow("12AX7 150 V -1.5 V") << int(Kind::Triode) << 150.0 << 0.0 << -1.5 << 0.1687677597725269 << 0.0;
  QTest::newRow("12AX7 50 V -0.5 V") << int(Kind::Triode) << 50.0 << 0.0 << -0.5 << 0.04803959447336418 << 0.0;
  QTest::newRow("12AX7 near cut-off 200 V -3 V") << int(Kind::Triode) << 200.0 << 0.0 << -3.0 << 0.006148891852072027 << 0.0;
  QTest::newRow("12AX7 cut-off 100 V -5 V") << int(Kind::Triode) << 100.0 << 0.0 << -5.0 << 7.271385277318415e-16 << 0.0;
  // At 0 V and below, the anode current has to be exactly 0: the law scales with Va, and a
  // negative anode must not yield a negative or undefined current.
  QTest::newRow("12AX7 no anode voltage") << int(Kind::Triode) << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
  QTest::newRow("12AX7 negative anode") << int(Kind::Triode) << -10.0 << 0.0 << 0.0 << 0.0 << 0.0;
  // EL84: MU 19, EX 1.35, KG1 600, KP 200, KVB 24, KG2 4500.
  QTest::newRow("EL84 250/250 V -7.3 V") << int(Kind::Pentode) << 250.0 << 250.0 << -7.3 << 53.61612555537557 << 2.4167882276477948;
  // The screen current does not depend on Va: 200 / 19 - 3 = 7.526 V, and 7.526^1.35 / 4500 gives
  // 3.39 mA, even though the anode is down at 20 V.
  QTest::newRow("EL84 knee 20 V") << int(Kind::Pentode) << 20.0 << 200.0 << -3.0 << 35.328745366812356 << 3.3897976596764114;
  // Cohen-Helie 12AX7 (the simulator's 12AX7CH): Koren's set with KVB2 40 and VCT 0.4.
  const int ch = int(Kind::CohenHelieTriode);
  QTest::newRow("12AX7CH 250 V -2 V") << ch << 250.0 << 0.0 << -2.0 << 2.026252774296238 << 0.0;
  QTest::newRow("12AX7CH 100 V 0 V") << ch << 100.0 << 0.0 << 0.0 << 2.826141973179976 << 0.0;
  QTest::newRow("12AX7CH 50 V -0.5 V") << ch << 50.0 << 0.0 << -0.5 << 0.5757063967432758 << 0.0;
  QTest::newRow("12AX7CH near cut-off 200 V -3 V") << ch << 200.0 << 0.0 << -3.0 << 0.07086404521326599 << 0.0;
  // With KVB2 and VCT the root is sqrt(300 + 40 x 10 + 10 x 10) = 28.28 and the grid counts as 7.4
  // V. The exponent is 600 x (0.01 + 7.4 / 28.28) = 163, far into the range where the soft-plus is
  // a straight line.
  QTest::newRow("12AX7CH positive grid 10 V +7 V") << ch << 10.0 << 0.0 << 7.0 << 7.643492759606399 << 0.0;
  QTest::newRow("12AX7CH no anode voltage") << ch << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
  // 250 / 19 - 20 = -6.84 V is negative, so the screen current is cut to exactly 0. The anode law
  // fades out smoothly instead and still leaves about 0.004 mA.
  QTest::newRow("EL84 screen cut-off -20 V") << int(Kind::Pentode) << 250.0 << 250.0 << -20.0 << 0.00409345661076903 << 0.0;
}

void TestKorenModel::equations() {
  QFETCH(int, kind);
  QFETCH(double, va);
  QFETCH(double, vs);
  QFETCH(double, vg);
  QFETCH(double, ia);
  QFETCH(double, is);
  const bool pentode = Kind(kind) == Kind::Pentode;
  const double gotIa = pentode                                ? PentodeIa(kEL84, va, vs, vg)
                       : Kind(kind) == Kind::CohenHelieTriode ? CohenHelieIa(k12AX7CH, va, vg)
                                                              : TriodeIa(k12AX7, va, vg);
  // Relative to 1e-9, with an absolute floor of 1e-15 mA for expected values of 0. The cut-off row
  // at -5 V lies below that floor, so there the check only proves that practically nothing flows.
  QVERIFY2(std::abs(gotIa - ia) <= 1e-9 * ia + 1e-15, qPrintable(QString::number(gotIa, 'g', 17)));
  if (pentode) {
    const double gotIs = PentodeIs(kEL84, vs, vg);
    QVERIFY2(std::abs(gotIs - is) <= 1e-9 * is + 1e-15, qPrintable(QString::number(gotIs, 'g', 17)));
  }
  // Koren's triode is the Cohen-Helie triode with KVB2 = VCT = 0.
  if (Kind(kind) == Kind::Triode) QCOMPARE(CohenHelieIa(k12AX7, va, vg), gotIa);
}

void TestKorenModel::recovery_data() {
  QTest::addColumn<int>("tube");
  QTest::addColumn<int>("wiring");
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("stop");
  QTest::addColumn<QString>("steps");
  QTest::addColumn<QString>("const1");
  QTest::addColumn<bool>("correction");
  QTest::addColumn<bool>("calibrated");
  // KG1 and KG2 take up the small error the readings' resolution leaves in EX (the currents
  // go as E1^EX / KG1), more of it on some sets of voltages than on others.
  QTest::addColumn<double>("kgTolerance");
  using velmorsim::Tube;
  using velmorsim::Wiring;
  // The table holds plain ints because the enums are not registered as column types; recovery()
  // casts them back. Type 2 sweeps the anode with the grid stepped, type 0 sweeps the grid with
  // the anode stepped, and type 5 sweeps the screen with the grid stepped.
  const int triode = int(Kind::Triode), pentode = int(Kind::Pentode);
  const int ax7 = int(Tube::T12AX7), au7 = int(Tube::T12AU7), el84 = int(Tube::EL84), l6 = int(Tube::T6L6GC);
  const int tw = int(Wiring::Triode), pw = int(Wiring::Pentode);
  const QString ax7Steps = "0 -0.5 -1 -1.5 -2 -2.5 -3";
  QTest::newRow("12AX7 anode family") << ax7 << tw << triode << 2 << "300" << ax7Steps << "" << true << false << 0.005;
  QTest::newRow("12AX7 anode family, set-points in the matrix")
      << ax7 << tw << triode << 2 << "300" << ax7Steps << "" << false << false << 0.005;
  QTest::newRow("12AX7 anode family, calibrated instrument")
      << ax7 << tw << triode << 2 << "300" << ax7Steps << "" << false << true << 0.005;
  // Here the sweep ends at a grid voltage of 0 V and the steps are anode voltages, so "stop" and
  // "steps" swap their meaning against the anode families.
  QTest::newRow("12AX7 transfer family") << ax7 << tw << triode << 0 << "0" << "100 150 200 250 300" << "" << true
                                         << false << 0.005;
  QTest::newRow("12AU7 anode family") << au7 << tw << triode << 2 << "300" << "0 -2 -4 -6 -8 -10 -12" << ""
                                      << true << false << 0.005;
  QTest::newRow("EL84 anode family") << el84 << pw << pentode << 2 << "300" << "-2 -4 -6 -8 -10 -12" << "250"
                                     << true << false << 0.005;
  QTest::newRow("EL84 anode family, calibrated instrument")
      << el84 << pw << pentode << 2 << "300" << "-2 -4 -6 -8 -10 -12" << "250" << false << true << 0.01;
  QTest::newRow("6L6GC anode family") << l6 << pw << pentode << 2 << "300" << "-10 -15 -20 -25 -30" << "250"
                                      << true << false << 0.005;
  QTest::newRow("EL84 screen family") << el84 << pw << pentode << 5 << "250" << "-4 -6 -8 -10" << "250" << true
                                      << false << 0.005;
}

// Measures a family, fits it once on the matrix voltages and once on the applied ones, and holds
// the second fit to the simulator's parameters. The first serves as a yardstick: it must exist,
// but its parameters are only logged.
void TestKorenModel::recovery() {
  QFETCH(int, tube);
  QFETCH(int, wiring);
  QFETCH(int, kind);
  QFETCH(int, type);
  QFETCH(QString, stop);
  QFETCH(QString, steps);
  QFETCH(QString, const1);
  QFETCH(bool, correction);
  QFETCH(bool, calibrated);
  QFETCH(double, kgTolerance);
  const Family f{velmorsim::Tube(tube), velmorsim::Wiring(wiring), Kind(kind), type, stop, steps, const1, 0,
                 correction, calibrated};
  const Measured meas = Measure(f);
  QVERIFY(!meas.compliance);
  QVERIFY(meas.run);
  // The run record must carry the state of the correction switch, because the conversion depends
  // on it to know whether the matrix voltages are readings or set-points.
  QCOMPARE(meas.run->conversion.measuredVoltages, correction);
  const FitOutcome setpoints = Fit(meas, Kind(kind), false);
  const FitOutcome out = Fit(meas, Kind(kind));
  QVERIFY2(out.model && setpoints.model, qPrintable(out.error + setpoints.error));
  const velmorsim::TubeParams &sp = velmorsim::tubeParams(f.tube);
  const KorenParams &p = out.model->params;
  const double rms = RmsAgainstSimulator(*out.model, sp, meas.m);
  qInfo("%s | set-points: MU %.4g (%+.2f %%), RMS %.3f %% | applied: MU %.4g (%+.2f %%), RMS %.3f %% | "
        "EX %+.2f %% KG1 %+.2f %% KP %+.2f %% KVB %+.2f %%%s",
        QTest::currentDataTag(), setpoints.model->params.MU, 100 * (setpoints.model->params.MU / sp.mu - 1),
        setpoints.model->rmsPercent, p.MU, 100 * (p.MU / sp.mu - 1), out.model->rmsPercent,
        100 * (p.EX / sp.ex - 1), 100 * (p.KG1 / sp.kg1 - 1), 100 * (p.KP / sp.kp - 1), 100 * (p.KVB / sp.kvb - 1),
        qPrintable(sp.pentode ? QStringLiteral(" KG2 %1 %").arg(100 * (p.KG2 / sp.kg2 - 1), 0, 'f', 2) : QString()));
  struct Check {
    const char *name;
    double fitted, truth, tolerance;
  };
  // These three are determined by every family in the table; the checks for KG1, KVB and KG2
  // depend on the type and the tube and are added below.
  std::vector<Check> checks = {{"MU", p.MU, sp.mu, 0.005}, {"EX", p.EX, sp.ex, 0.005}, {"KP", p.KP, sp.kp, 0.005}};
  if (type == 5) {
    // Screen curves at one anode voltage pin down only the anode factor atan(Va / KVB) / KG1.
    const double va = meas.m[0][6];
    // The two parameters can trade against each other: at 250 V, KG1 600 with KVB 24 gives the
    // same factor as KG1 561.8 with KVB 48. Checking them one by one would reject fits that
    // describe the curves equally well.
    checks.push_back({"atan(Va / KVB) / KG1", std::atan(va / p.KVB) / p.KG1, std::atan(va / sp.kvb) / sp.kg1, kgTolerance});
  } else {
    checks.push_back({"KG1", p.KG1, sp.kg1, kgTolerance});
    checks.push_back({"KVB", p.KVB, sp.kvb, 0.05}); // the 10-bit readings pin KVB down only loosely
  }
  if (sp.pentode) checks.push_back({"KG2", p.KG2, sp.kg2, kgTolerance});
  for (const Check &c : checks)
    QVERIFY2(RelErr(c.fitted, c.truth) < c.tolerance,
             qPrintable(QStringLiteral("%1 %2 against %3").arg(c.name).arg(c.fitted).arg(c.truth)));
  QVERIFY2(rms < 0.5, qPrintable(QString::number(rms)));
  // Knowing the applied voltages must not worsen the fit to the readings. The 1 % is slack for
  // runs where both come out alike: 0.200 % on the set-points allows up to 0.202 %.
  QVERIFY2(out.model->rmsPercent <= setpoints.model->rmsPercent * 1.01, qPrintable(QString::number(out.model->rmsPercent)));
  // These families ran without a compliance error, so no point may have been left out.
  QCOMPARE(out.model->pointsUsed, out.model->pointsMeasured);
}

void TestKorenModel::recoveryWithoutTheTubesOwnStart() {
  // Starts far from the truth: only the other published sets.
  const Measured meas = Measure({velmorsim::Tube::T12AX7, velmorsim::Wiring::Triode, Kind::Triode, 2,
                                 "300", "0 -0.5 -1 -1.5 -2 -2.5 -3", ""});
  QVERIFY(meas.run);
  // Calls the two stages of the fit directly, since the starting sets can be passed to FitPoints()
  // but not through a FitRequest. With false and 0 no point is dropped for compliance.
  const PointSet s = GatherPoints(meas.m, false, 0, &meas.run->conversion);
  // The set named 12AX7 is the answer itself; left in, it would let the search begin at its goal
  // and the test would prove nothing about convergence.
  std::vector<NamedParams> others;
  for (const NamedParams &p : PublishedStarts(Kind::Triode))
    if (QByteArray(p.name) != "12AX7") others.push_back(p);
  const auto t = FitPoints(Kind::Triode, s.points, others);
  QVERIFY(t);
  const double rms = RmsAgainstSimulator(*t, velmorsim::tubeParams(velmorsim::Tube::T12AX7), meas.m);
  qInfo("12AX7 without its own start: RMS %.3f %%, MU %.4g from %s", rms, t->params.MU, t->start);
  QVERIFY2(rms < 0.5, qPrintable(QString::number(rms)));
  QVERIFY2(RelErr(t->params.MU, 100.0) < 0.005, qPrintable(QString::number(t->params.MU)));
}

void TestKorenModel::cohenHelieAgainstKoren_data() {
  QTest::addColumn<int>("tube");
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("stop");
  QTest::addColumn<QString>("steps");
  using velmorsim::Tube;
  const QString ax7Steps = "0 -0.5 -1 -1.5 -2 -2.5 -3";
  QTest::newRow("Cohen-Helie law: 12AX7CH anode family") << int(Tube::T12AX7CH) << 2 << "300" << ax7Steps;
  QTest::newRow("Cohen-Helie law: 12AX7CH transfer family") << int(Tube::T12AX7CH) << 0 << "0"
                                                            << "100 150 200 250 300";
  QTest::newRow("Koren law: 12AX7 anode family") << int(Tube::T12AX7) << 2 << "300" << ax7Steps;
  QTest::newRow("Koren law: 12AU7 anode family") << int(Tube::T12AU7) << 2 << "300" << "0 -2 -4 -6 -8 -10 -12";
}

// Fits both laws to the same run. What is demanded then depends on the law the simulated tube
// follows, which is read from its kvb2 and vct.
void TestKorenModel::cohenHelieAgainstKoren() {
  QFETCH(int, tube);
  QFETCH(int, type);
  QFETCH(QString, stop);
  QFETCH(QString, steps);
  const Family f{velmorsim::Tube(tube), velmorsim::Wiring::Triode, Kind::Triode, type, stop, steps, ""};
  const Measured meas = Measure(f);
  const FitOutcome koren = Fit(meas, Kind::Triode);
  const FitOutcome ch = Fit(meas, Kind::CohenHelieTriode);
  QVERIFY2(koren.model && ch.model, qPrintable(koren.error + ch.error));
  QCOMPARE(ch.model->kind, Kind::CohenHelieTriode);
  const velmorsim::TubeParams &sp = velmorsim::tubeParams(f.tube);
  const KorenParams &p = ch.model->params;
  qInfo("%s | Koren RMS %.4f %% (MU %.4g) | Cohen-Helie RMS %.4f %% (MU %.4g, KVB2 %.4g, VCT %.4g; law %g, %g)",
        QTest::currentDataTag(), koren.model->rmsPercent, koren.model->params.MU, ch.model->rmsPercent, p.MU, p.KVB2,
        p.VCT, sp.kvb2, sp.vct);
  // Both fits must rest on the same points, or their RMS values could not be compared.
  QCOMPARE(ch.model->pointsUsed, koren.model->pointsUsed);
  if (sp.kvb2 != 0 || sp.vct != 0) {
    // On a Cohen-Helie tube the matching law has to at least halve the deviation: 1.0 % with
    // Koren's law requires 0.5 % or less here.
    QVERIFY2(ch.model->rmsPercent <= 0.5 * koren.model->rmsPercent,
             qPrintable(QStringLiteral("%1 against %2").arg(ch.model->rmsPercent).arg(koren.model->rmsPercent)));
    QVERIFY2(RelErr(p.MU, sp.mu) < 0.005, qPrintable(QString::number(p.MU)));
    // An absolute tolerance in volts: for a VCT of 0.4 it accepts 0.38 to 0.42.
    QVERIFY2(std::abs(p.VCT - sp.vct) < 0.02, qPrintable(QString::number(p.VCT)));
  } else {
    // Koren's law is the special case KVB2 = VCT = 0, so the wider law can at worst repeat it. A
    // larger deviation would mean that its search stopped short of a point it could have reached.
    QVERIFY2(ch.model->rmsMa <= koren.model->rmsMa,
             qPrintable(QStringLiteral("%1 against %2").arg(ch.model->rmsMa).arg(koren.model->rmsMa)));
  }
}

// Pins the conversion from set-points to applied voltages with whole converter counts. For the row
// at 100 V and -0.5 V the tube really gets about 99.19 V and -0.489 V: the counts are cut off, not
// rounded, and the anode path loses a little more on the way.
void TestKorenModel::appliedVoltages() {
  // (curve, Ia, Is, Vg, Vs, Va): a triode's anode curve at -0.5 V, set-points in the matrix.
  const MeasMatrix m = Block({{1, 0.0, 0, -0.5, 0, 0}, {1, 0.4, 0, -0.5, 0, 100}, {1, 1.9, 0, -0.5, 0, 200},
                              {1, 4.0, 0, -0.5, 0, 300}, {2, 0.0, 0, -1, 0, 0}, {2, 0.2, 0, -1, 0, 100},
                              {2, 1.1, 0, -1, 0, 200}, {2, 2.5, 0, -1, 0, 300}});
  SetpointConversion c;
  c.vsup = 18.66;
  c.vref = 18.66;
  // -0.5 V is 10.23 counts: 10 go out, -10 x 50 / 1023 V reach the grid.
  const AppliedVoltages a = Applied(m[1], c);
  QCOMPARE(a.vg, -500.0 / 1023);
  // 100 V: floor((100 + 18.66) 6800 / 476800 x 1024 / 5) = 346 counts; less 0.6 V and 0.4 mA x 17.8 ohm.
  QVERIFY(std::abs(a.va - (346 / (6800.0 / 476800 * 1024 / 5) - 18.66 - 0.6 - 0.4 * 0.0178)) < 1e-12);
  // The grid's calibration scales its steps; measured anode voltages are taken as they stand.
  c.cal6 = 1.02;
  c.measuredVoltages = true;
  const AppliedVoltages b = Applied(m[1], c);
  // The calibration acts twice, on the count sent out and on the volts per count, so the grid gets
  // -10 / 20.87 = -0.479 V.
  QCOMPARE(b.vg, -10.0 / (1023 / 50.0 * 1.02)); // -0.5 x 1.02 x 1023 / 50 = 10.43: 10 counts
  QCOMPARE(b.va, 100.0);

  // The model over the plot meets each point at its applied voltages, at the set-point's x.
  TubeModel t;
  t.params = k12AX7;
  // By now the conversion says that the anode voltages were measured, so the two sets of curves
  // differ only in the grid voltage they are computed at.
  const auto plain = ModelCurves(t, m, 2, 6, 4);
  const auto applied = ModelCurves(t, m, 2, 6, 4, &c);
  QCOMPARE(int(applied.size()), 2);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 4; ++j) {
      // Four rows make a curve, so curve k starts at row 4 x k; the second begins at row 4.
      const MatrixRow &row = m[size_t(4 * k + j)];
      const AppliedVoltages v = Applied(row, c);
      // The x stays at the matrix value although the current is computed at the applied voltages;
      // otherwise the model's points would not stand over the measured ones in the plot.
      QCOMPARE(applied[size_t(k)].x[size_t(j)], row[6]);
      QVERIFY(std::abs(applied[size_t(k)].ia[size_t(j)] - TriodeIa(k12AX7, v.va, v.vg)) < 1e-9);
      QVERIFY(std::abs(plain[size_t(k)].ia[size_t(j)] - TriodeIa(k12AX7, row[6], row[4])) < 1e-9);
    }
}

// The rows also fix the order of the checks. A single point of an unsuitable type is refused for
// its type, not for being too few, and eight points without current are reported as cut-off
// although eight is below the minimum.
void TestKorenModel::refusals_data() {
  QTest::addColumn<MeasMatrix>("m");
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("message");
  // (curve, Ia, Is, Vg, Vs, Va)
  QTest::newRow("no data") << Block({}) << int(Kind::Triode) << 2
                           << "There is no measurement to fit: measure a family of curves first.";
  // A curve number of -1 marks rows that were set up but not run, so the fit must treat them like
  // an empty matrix in spite of the voltages in them.
  MeasMatrix composed = Block({{-1, 0, 0, -1, 200, 2}, {-1, 0, 0, -1, 200, 100}});
  QTest::newRow("composed, not measured") << composed << int(Kind::Triode) << 2
                                          << "There is no measurement to fit: measure a family of curves first.";
  // The minimum is two points per parameter on at least two curves: 10 for Koren's five, 14 for
  // Cohen-Helie's seven.
  QTest::newRow("one curve of two points") << Block({{1, 0.5, 0, -1, 200, 100}, {1, 1.5, 0, -1, 200, 200}})
                                           << int(Kind::Triode) << 2
                                           << "Too few points with current to fit a model: it needs at least 10 "
                                              "on at least 2 curves, the measurement has 2 on 1.";
  std::initializer_list<std::array<double, 6>> cut = {
      {1, 0, 0, -40, 200, 2},  {1, 0, 0, -40, 200, 100}, {1, 0, 0, -40, 200, 200}, {1, 0, 0, -40, 200, 300},
      {2, 0, 0, -50, 200, 2},  {2, 0, 0, -50, 200, 100}, {2, 0, 0, -50, 200, 200}, {2, 0, 0, -50, 200, 300}};
  QTest::newRow("every point in cut-off") << Block(cut) << int(Kind::Triode) << 2
                                          << "The tube passed no anode current in this measurement: there is "
                                             "nothing to fit.";
  QTest::newRow("pentode from a transfer family")
      << Block({{1, 1, 0, -2, 200, 100}}) << int(Kind::Pentode) << 0
      << "A Koren pentode model cannot be fitted to \"t\": it needs anode or screen curves with a set screen "
         "voltage (I (Va , Vg), I (Va , Vs) or I (Vs , Vg)).";
  QTest::newRow("triode from a heater sweep")
      << Block({{1, 1, 0, -2, 200, 100}}) << int(Kind::Triode) << 8
      << "A Koren triode model cannot be fitted to \"t\": it needs anode or transfer curves (I (Vg , Va), "
         "I (Vg , Va=Vs), I (Va , Vg) or I (Va=Vs , Vg)).";
  QTest::newRow("Cohen-Helie triode from a screen family")
      << Block({{1, 1, 0, -2, 200, 100}}) << int(Kind::CohenHelieTriode) << 5
      << "A Cohen-Helie triode model cannot be fitted to \"t\": it needs anode or transfer curves (I (Vg , Va), "
         "I (Vg , Va=Vs), I (Va , Vg) or I (Va=Vs , Vg)).";
  std::initializer_list<std::array<double, 6>> twelve = {
      {1, 0.1, 0, -1, 0, 50},  {1, 0.4, 0, -1, 0, 100}, {1, 0.9, 0, -1, 0, 150}, {1, 1.5, 0, -1, 0, 200},
      {1, 2.2, 0, -1, 0, 250}, {1, 3.0, 0, -1, 0, 300}, {2, 0.05, 0, -2, 0, 50}, {2, 0.2, 0, -2, 0, 100},
      {2, 0.5, 0, -2, 0, 150}, {2, 0.9, 0, -2, 0, 200}, {2, 1.4, 0, -2, 0, 250}, {2, 2.0, 0, -2, 0, 300}};
  QTest::newRow("twelve points: enough for Koren's 5 parameters, not for Cohen-Helie's 7")
      << Block(twelve) << int(Kind::CohenHelieTriode) << 2
      << "Too few points with current to fit a model: it needs at least 14 on at least 2 curves, the "
         "measurement has 12 on 2.";
}

void TestKorenModel::refusals() {
  QFETCH(MeasMatrix, m);
  QFETCH(int, kind);
  QFETCH(int, type);
  QFETCH(QString, message);
  // The texts are compared whole, so a change of wording in the fit has to be repeated in the
  // table. The conversion is left empty, and the compliance flag is off, so the limit of 200
  // removes nothing.
  const FitOutcome out = FitModel(m, {Kind(kind), int16_t(type), QStringLiteral("t"), false, 200});
  QVERIFY(!out.model);
  QCOMPARE(out.error, message);
}

void TestKorenModel::complianceLimitedPointsAreLeftOut() {
  // The 12AU7 at 0 V passes far more than 25 mA at the top of the sweep: the instrument holds
  // the current there and reports a compliance error. Without the voltage correction the
  // matrix keeps the set-points of the held points, which the tube never saw.
  const Family f{velmorsim::Tube::T12AU7, velmorsim::Wiring::Triode, Kind::Triode, 2,
                 "300", "0 -2 -4 -6 -8 -10 -12", "", 7 /* 25 mA */, false};
  const Measured meas = Measure(f);
  QVERIFY(meas.compliance);
  QCOMPARE(meas.run->complianceMa, 25.0);
  const FitOutcome out = Fit(meas, Kind::Triode);
  QVERIFY2(out.model, qPrintable(out.error));
  QVERIFY(out.model->pointsLimited > 0);
  // Used and limited points must add up to the measured ones: no point may vanish for a reason
  // that is not counted.
  QCOMPARE(out.model->pointsUsed + out.model->pointsLimited, out.model->pointsMeasured);
  const double rms = RmsAgainstSimulator(*out.model, velmorsim::tubeParams(f.tube), meas.m);
  // Fitted to the held points as well, the model is plainly worse: leaving them out matters.
  const auto all = FitPoints(Kind::Triode, GatherPoints(meas.m, false, 0, &meas.run->conversion).points,
                             PublishedStarts(Kind::Triode));
  QVERIFY(all);
  // The second fit gets every point, the held ones too, but is judged by the same yardstick, the
  // simulator's equations. An RMS of 0.2 % without the held points would require more than 0.4 %
  // with them.
  const double rmsAll = RmsAgainstSimulator(*all, velmorsim::tubeParams(f.tube), meas.m);
  qInfo("12AU7 at 25 mA: %d points limited, MU %.4g, RMS %.3f %%; fitted with them RMS %.3f %%",
        out.model->pointsLimited, out.model->params.MU, rms, rmsAll);
  QVERIFY2(RelErr(out.model->params.MU, 21.5) < 0.005, qPrintable(QString::number(out.model->params.MU)));
  QVERIFY2(rmsAll > 2 * rms, qPrintable(QStringLiteral("%1 vs %2").arg(rmsAll).arg(rms)));

  // Nothing but held points left: the message says why.
  MeasMatrix held = Block({{1, 25, 0, 0, 200, 200}, {1, 25, 0, 0, 200, 300}, {2, 25, 0, -1, 200, 300}});
  const FitOutcome none = FitModel(held, {Kind::Triode, 2, QStringLiteral("t"), true, 25});
  QVERIFY(!none.model);
  QCOMPARE(none.error, QStringLiteral("Every measured point was limited by the compliance: there is nothing "
                                      "left to fit. Measure again with a higher limit."));
}

// The rule behind the rows: outer blanks are trimmed, each remaining character other than a letter
// or digit becomes an underscore, and the result is cut to 40 characters. A text without a letter
// or digit falls back to TUBE, so that a .SUBCKT line always gets a name.
void TestKorenModel::spiceNames_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("name");
  QTest::newRow("plain") << "12AX7" << "12AX7";
  QTest::newRow("blanks") << " 12AX7 anode family " << "12AX7_anode_family";
  QTest::newRow("line break cannot start a new card") << "EL84\n.ENDS\nX1" << "EL84__ENDS_X1";
  QTest::newRow("punctuation") << "6L6-GC (Sylvania)" << "6L6_GC__Sylvania_";
  QTest::newRow("nothing left") << " . / " << "TUBE";
  QTest::newRow("empty") << "" << "TUBE";
  QTest::newRow("long") << QString(50, QLatin1Char('A')) << QString(40, QLatin1Char('A'));
}

void TestKorenModel::spiceNames() {
  QFETCH(QString, text);
  QFETCH(QString, name);
  QCOMPARE(SpiceName(text), name);
}

namespace {

const KorenParams kAwkwardTriode{98.71, 1.3829, 1043.3, 612.9, 287.1, 0, 0, 0};
const KorenParams kAwkwardCohenHelie{98.71, 1.3829, 1043.3, 612.9, 287.1, 0, 37.3, 0.413};
const KorenParams kAwkwardPentode{18.73, 1.3371, 611.7, 187.3, 23.19, 4622.1, 0, 0};
// At 300 V this passes 3e-7 mA, which is more than the 1e-9 mA floor of the comparison, so the
// expected currents have to include it.
constexpr double kLeakOhms = 1e12; // the file's resistors from anode and screen to cathode

struct Ngspice {
  QByteArray log;
  QStringList out; // the lines of out.txt, if the run wrote one
  bool ok = false;
};

// Runs the netlist in `dir` (where the model's file lies) with ngspice in batch mode.
Ngspice RunNgspice(const QString &ngspice, const QString &dir, const QStringList &netlist) {
  Ngspice r;
  QFile cir(QDir(dir).filePath(QStringLiteral("check.cir")));
  // A result left by an earlier run in the same directory would otherwise be read as this run's if
  // ngspice wrote nothing.
  QFile::remove(QDir(dir).filePath(QStringLiteral("out.txt")));
  if (!cir.open(QIODevice::WriteOnly)) return r;
  cir.write(netlist.join(QLatin1Char('\n')).toLatin1() + '\n');
  // Closing writes the buffered text to disk; ngspice must not start on a half-written netlist.
  cir.close();
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(ngspice, {QStringLiteral("-b"), QStringLiteral("check.cir")});
  // A program that cannot start and one still running after 60 seconds both end here, with ok left
  // false and an empty log.
  if (!p.waitForFinished(60000)) return r;
  r.log = p.readAllStandardOutput() + p.readAllStandardError();
  // The exit code alone proves little, because the netlists end with "quit 0". The log is searched
  // too: "rror" matches both Error and error, and "singular" catches a circuit without a solution.
  r.ok = p.exitCode() == 0 && !r.log.contains("rror") && !r.log.contains("singular");
  QFile out(QDir(dir).filePath(QStringLiteral("out.txt")));
  // Runs of blanks are reduced to one, so that the callers can split a line at single blanks and
  // count its columns.
  if (out.open(QIODevice::ReadOnly))
    for (const QByteArray &line : out.readAll().split('\n'))
      if (!line.trimmed().isEmpty()) r.out << QString::fromLatin1(line.simplified());
  return r;
}

// Writes tube.inc, the name the netlists include, and returns the same text for checks on its
// wording. The file is opened without text mode so that its CR LF line ends stay as they are, and
// it is closed on return, before ngspice reads it. The fixed date makes the Date line predictable.
QString WriteModel(const QTemporaryDir &dir, const TubeModel &t, const QString &name) {
  const QString text = SpiceText(t, name, QStringLiteral("I (Va , Vg) with Vs, Vh constant"), QDate(2026, 12, 15));
  QFile inc(dir.filePath(QStringLiteral("tube.inc")));
  if (inc.open(QIODevice::WriteOnly)) inc.write(text.toLatin1());
  return text;
}

} // namespace

void TestKorenModel::spiceFileAgreesWithNgspice_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QList<double>>("grids");
  QTest::addColumn<QList<double>>("screens");
  const QList<double> triodeGrids{-4, -3, -2, -1, -0.5, 0, 1, 4, 7, 10};
  // A triode ignores the screen; the single 0 is there so that the loop over the screens runs
  // once.
  QTest::newRow("Koren triode") << int(Kind::Triode) << triodeGrids << QList<double>{0};
  QTest::newRow("Cohen-Helie triode") << int(Kind::CohenHelieTriode) << triodeGrids << QList<double>{0};
  QTest::newRow("Koren pentode") << int(Kind::Pentode) << QList<double>{-30, -14, -6, -2, 0, 5, 10}
                                 << QList<double>{250};
  // The grid above the screen: the old file's current collapsed here.
  QTest::newRow("Koren pentode, screen near 0 V") << int(Kind::Pentode) << QList<double>{-2, -0.5, 0, 2, 5, 10}
                                                  << QList<double>{0.5, 2};
}

// Writes a model file, checks its header lines, then lets ngspice compute the same table as
// ModelIa() and ModelIs() and compares point by point. The header checks sit after the search for
// ngspice, so they are skipped with the rest where it is not installed.
void TestKorenModel::spiceFileAgreesWithNgspice() {
  QFETCH(int, kind);
  QFETCH(QList<double>, grids);
  QFETCH(QList<double>, screens);
  const QString ngspice = QStandardPaths::findExecutable(QStringLiteral("ngspice"));
  if (ngspice.isEmpty()) QSKIP("ngspice is not installed (scripts/setup.sh installs it)");

  TubeModel t;
  t.kind = Kind(kind);
  const bool pentode = t.kind == Kind::Pentode;
  // Awkward digits on purpose: the file must carry them, not round them.
  t.params = pentode ? kAwkwardPentode : t.kind == Kind::Triode ? kAwkwardTriode : kAwkwardCohenHelie;
  // These figures only feed the comment lines of the file; the currents depend on the kind and the
  // parameters alone.
  t.pointsUsed = t.pointsMeasured = 186;
  t.rmsMa = 0.0123;
  t.rmsPercent = 0.25;
  t.maxMa = 4.9;
  // A name that starts with a digit, as tube names do.
  const QString name = pentode ? QStringLiteral("6BQ5_test") : QStringLiteral("12AX7_test");
  QTemporaryDir dir;
  const QString text = WriteModel(dir, t, name);
  QVERIFY(text.contains(QStringLiteral("* Date: 2026-12-15\r\n")));
  QVERIFY(text.contains(QStringLiteral("* Measurement: I (Va , Vg) with Vs, Vh constant\r\n")));
  QVERIFY(text.contains(QStringLiteral("* Points used: 186 of 186 measured\r\n")));
  QVERIFY(text.contains(QStringLiteral("* RMS deviation: 0.0123 mA")));
  QVERIFY(text.contains(pentode ? QStringLiteral("\r\n* Pin order: A anode, S screen grid, G control grid, K cathode")
                                : QStringLiteral("\r\n* Pin order: A anode, G grid, K cathode")));
  QVERIFY(text.contains(QStringLiteral("\r\n.SUBCKT %1 %2\r\n").arg(name, pentode ? "A S G K" : "A G K")));
  // The unwanted text is put together from the parameter in use, for example "ln(1+exp(612.9*" for
  // the Koren triode.
  QVERIFY(!text.contains(QStringLiteral("ln(1+exp(") + QStringLiteral("%1*").arg(t.params.KP))); // no plain soft-plus
  QVERIFY(text.endsWith(QStringLiteral(".ENDS\r\n")));

  // One instance per grid and screen voltage, each behind its own 0 V ammeters, all on one
  // swept anode supply: one DC sweep gives the whole table.
  QStringList net{QStringLiteral("* model check"), QStringLiteral(".include tube.inc"), QStringLiteral("VA a 0 DC 0")};
  QStringList probes;
  struct Instance {
    double vg, vs;
  };
  QList<Instance> instances;
  for (double vs : screens)
    for (double vg : grids) {
      const int i = int(instances.size());
      instances.push_back({vg, vs});
      net << QStringLiteral("VG%1 g%1 0 DC %2").arg(i).arg(vg);
      // A 0 V source in series reads the current without changing the circuit. Placed from the
      // supply to the tube, it counts current into the anode as positive.
      net << QStringLiteral("VMA%1 a a%1 DC 0").arg(i);
      if (pentode) {
        net << QStringLiteral("VS%1 s%1 0 DC %2").arg(i).arg(vs);
        net << QStringLiteral("X%1 a%1 s%1 g%1 0 %2").arg(i).arg(name);
        // The order of the probes fixes the columns of the output: anode then screen for each
        // instance, which the reading loop below relies on.
        probes << QStringLiteral("i(VMA%1) i(VS%1)").arg(i);
      } else {
        net << QStringLiteral("X%1 a%1 g%1 0 %2").arg(i).arg(name);
        probes << QStringLiteral("i(VMA%1)").arg(i);
      }
    }
  // With wr_singlescale the swept voltage is written once at the start of a line; without it
  // wrdata repeats it before each probe and the column numbers would no longer fit.
  net << QStringLiteral(".control") << QStringLiteral("set wr_singlescale") << QStringLiteral("dc VA 0 300 10")
      << QStringLiteral("wrdata out.txt %1").arg(probes.join(QLatin1Char(' '))) << QStringLiteral("quit 0")
      << QStringLiteral(".endc") << QStringLiteral(".end");
  const Ngspice run = RunNgspice(ngspice, dir.path(), net);
  QVERIFY2(run.ok, run.log.constData());

  int checked = 0, conducting = 0, positive = 0;
  double worst = 0; // largest relative deviation where the tube conducts
  const int per = pentode ? 2 : 1;
  for (const QString &line : run.out) {
    const QStringList cols = line.split(QLatin1Char(' '));
    // For seven pentode instances this is 1 + 2 x 7 = 15 columns. A mismatch would shift currents
    // to the wrong instance, so it is caught before any is read.
    QCOMPARE(cols.size(), 1 + per * int(instances.size()));
    const double va = cols[0].toDouble();
    for (int i = 0; i < instances.size(); ++i) {
      const auto [vg, vs] = instances[i];
      // The leak resistors carry their share of the supplies' current.
      const double core = ModelIa(t, va, vs, vg) + va / kLeakOhms * 1000.0;
      const double spice = cols[1 + per * i].toDouble() * 1000.0;
      // Half a percent, plus 1e-9 mA for the points at 0 V or deep in cut-off, where a relative
      // limit would shrink to nothing. ngspice reports amperes, hence the factor 1000 above.
      QVERIFY2(std::abs(spice - core) <= 0.005 * std::abs(core) + 1e-9,
               qPrintable(QStringLiteral("Va %1 Vs %2 Vg %3: ngspice %4 mA, model %5 mA")
                              .arg(va).arg(vs).arg(vg).arg(spice).arg(core)));
      if (pentode) {
        const double coreIs = ModelIs(t, vs, vg) + vs / kLeakOhms * 1000.0;
        const double spiceIs = -cols[2 + per * i].toDouble() * 1000.0; // into the source's + side
        QVERIFY2(std::abs(spiceIs - coreIs) <= 0.005 * coreIs + 1e-9,
                 qPrintable(QStringLiteral("Vs %1 Vg %2: ngspice Is %3 mA, model %4 mA").arg(vs).arg(vg).arg(spiceIs).arg(coreIs)));
      }
      ++checked;
      // Below 0.01 mA a relative deviation says little, so such points are checked but do not
      // count as conducting or towards the worst case.
      if (core > 0.01) {
        ++conducting;
        positive += vg > 0;
        worst = std::max(worst, std::abs(spice - core) / core);
      }
      if ((va == 10 || va == 100 || va == 300) && (vg == -2 || vg == 0 || vg == 7 || vg == 10))
        qInfo("  Va %3g V  Vs %3g V  Vg %+3g V: model %.6g mA, ngspice %.6g mA", va, vs, vg, core, spice);
    }
  }
  qInfo("ngspice against the model: %d points, %d conducting (%d with the grid positive), largest deviation %.2g %%",
        checked, conducting, positive, 100 * worst);
  // 0 to 300 V in steps of 10 V makes 31 lines, so ten triode instances give 310 points. Without
  // this count an empty result file would pass, since the loop would have compared nothing.
  QCOMPARE(checked, 31 * int(instances.size()));
  // Agreement on currents near 0 would prove little, so more than a third of the points must
  // conduct, and some of them with a positive grid.
  QVERIFY(conducting > checked / 3);
  QVERIFY(positive > 0);
}

// Capacitors are open for direct current, so only the model's own resistors tie the anode and
// screen to the cathode. Without them these nodes would float and ngspice would report a singular
// matrix, which RunNgspice() turns into a failure.
void TestKorenModel::spiceFileGivesACoupledAnodeAnOperatingPoint() {
  const QString ngspice = QStandardPaths::findExecutable(QStringLiteral("ngspice"));
  if (ngspice.isEmpty()) QSKIP("ngspice is not installed (scripts/setup.sh installs it)");
  // One directory serves all three kinds: each pass overwrites the model file and the netlist, and
  // RunNgspice() removes the previous result.
  QTemporaryDir dir;
  for (Kind kind : {Kind::Triode, Kind::CohenHelieTriode, Kind::Pentode}) {
    TubeModel t;
    t.kind = kind;
    t.params = kind == Kind::Pentode ? kAwkwardPentode : kind == Kind::Triode ? kAwkwardTriode : kAwkwardCohenHelie;
    WriteModel(dir, t, QStringLiteral("T"));
    // Anode and screen reach the rest of the circuit through capacitors only.
    QStringList net{QStringLiteral("* coupled"), QStringLiteral(".include tube.inc"),
                    QStringLiteral("VB b 0 DC 250"), QStringLiteral("C1 a b 1u"), QStringLiteral("VG g 0 DC -1")};
    if (kind == Kind::Pentode) net << QStringLiteral("C2 s b 1u") << QStringLiteral("X1 a s g 0 T");
    else net << QStringLiteral("X1 a g 0 T");
    // An operating point is a single solution, so the result has to be exactly one line: the scale
    // in column 0 and the anode voltage in column 1.
    net << QStringLiteral(".control") << QStringLiteral("op") << QStringLiteral("wrdata out.txt v(a)")
        << QStringLiteral("quit 0") << QStringLiteral(".endc") << QStringLiteral(".end");
    const Ngspice run = RunNgspice(ngspice, dir.path(), net);
    QVERIFY2(run.ok && run.out.size() == 1, run.log.constData());
    QCOMPARE(run.out[0].split(QLatin1Char(' ')).value(1).toDouble(), 0.0); // nothing drives the anode
  }
}

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the generated moc code
// has to be included here, after the class.
QTEST_MAIN(TestKorenModel)
#include "tst_korenmodel.moc"
