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

Q_DECLARE_METATYPE(MeasMatrix)

namespace {

const KorenParams k12AX7{100, 1.4, 1060, 600, 300, 0};
const KorenParams kEL84{19, 1.35, 600, 200, 24, 4500};

// A measured family from the in-process simulator, through the program's own measurement.
struct Family {
  velmorsim::Tube tube;
  velmorsim::Wiring wiring;
  Kind kind;
  int type;
  QString stop, steps, const1;
  int compliance = 0; // list position of cboCompliance
  // The debug window's voltage correction: on, the matrix holds the anode and screen voltages
  // the instrument measured; off, the set-points.
  bool correction = true;
};

struct Measured {
  MeasMatrix m;
  bool compliance = false;
  int16_t type = 0;
};

Measured Measure(const Family &f) {
  velmorsim::Options o = RigOptions();
  o.tube = f.tube;
  o.wiring = f.wiring;
  RunRig rig(o);
  Form1 &w = rig.f();
  w.cboMeasType->setCurrentIndex(f.type);
  TypeAndEnter(w.txtMeasStop, f.stop);
  TypeAndEnter(w.txtVar2, f.steps);
  if (!f.const1.isEmpty()) TypeAndEnter(w.txtConst1, f.const1);
  w.cboCompliance->setCurrentIndex(f.compliance);
  w.frmCom()->chkcorrection->setChecked(f.correction);
  rig.heaterOn();
  w.cmdMeasStart_Click();
  return {w.session().dblMeasMatrix, w.session().blnComplianceError, w.session().setup.intMeasType};
}

// RMS of the fitted model against the simulator's own equations at the measured set-points,
// in percent of the largest simulated current.
double RmsAgainstSimulator(const TubeModel &t, const velmorsim::TubeParams &sp, const MeasMatrix &m) {
  double sum = 0, top = 0;
  int n = 0;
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
  MeasMatrix m = NewMatrix();
  int r = 0;
  for (const auto &x : rows) m[size_t(r++)] = {x[0], x[1], x[2], 6.3, x[3], x[4], x[5]};
  m[size_t(r)][0] = r == 0 ? -1 : 0;
  return m;
}

} // namespace

class TestKorenModel : public QObject {
  Q_OBJECT
private slots:
  void equations_data();
  void equations();
  void recovery_data();
  void recovery();
  void recoveryWithoutTheTubesOwnStart();
  void refusals_data();
  void refusals();
  void complianceLimitedPointsAreLeftOut();
  void spiceNames_data();
  void spiceNames();
  void spiceFileRunsInNgspice_data();
  void spiceFileRunsInNgspice();
};

void TestKorenModel::equations_data() {
  QTest::addColumn<bool>("pentode");
  QTest::addColumn<double>("va");
  QTest::addColumn<double>("vs");
  QTest::addColumn<double>("vg");
  QTest::addColumn<double>("ia");
  QTest::addColumn<double>("is");
  // 12AX7: MU 100, EX 1.4, KG1 1060, KP 600, KVB 300; currents in mA.
  QTest::newRow("12AX7 250 V -2 V") << false << 250.0 << 0.0 << -2.0 << 0.9518032098915913 << 0.0;
  QTest::newRow("12AX7 100 V 0 V") << false << 100.0 << 0.0 << 0.0 << 1.8878824670408842 << 0.0;
  QTest::newRow("12AX7 300 V -1 V") << false << 300.0 << 0.0 << -1.0 << 5.016636391701302 << 0.0;
  QTest::newRow("12AX7 150 V -1.5 V") << false << 150.0 << 0.0 << -1.5 << 0.1687677597725269 << 0.0;
  QTest::newRow("12AX7 50 V -0.5 V") << false << 50.0 << 0.0 << -0.5 << 0.04803959447336418 << 0.0;
  QTest::newRow("12AX7 near cut-off 200 V -3 V") << false << 200.0 << 0.0 << -3.0 << 0.006148891852072027 << 0.0;
  QTest::newRow("12AX7 cut-off 100 V -5 V") << false << 100.0 << 0.0 << -5.0 << 7.271385277318415e-16 << 0.0;
  QTest::newRow("12AX7 no anode voltage") << false << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
  QTest::newRow("12AX7 negative anode") << false << -10.0 << 0.0 << 0.0 << 0.0 << 0.0;
  // EL84: MU 19, EX 1.35, KG1 600, KP 200, KVB 24, KG2 4500.
  QTest::newRow("EL84 250/250 V -7.3 V") << true << 250.0 << 250.0 << -7.3 << 53.61612555537557 << 2.4167882276477948;
  QTest::newRow("EL84 knee 20 V") << true << 20.0 << 200.0 << -3.0 << 35.328745366812356 << 3.3897976596764114;
  QTest::newRow("EL84 screen cut-off -20 V") << true << 250.0 << 250.0 << -20.0 << 0.00409345661076903 << 0.0;
}

void TestKorenModel::equations() {
  QFETCH(bool, pentode);
  QFETCH(double, va);
  QFETCH(double, vs);
  QFETCH(double, vg);
  QFETCH(double, ia);
  QFETCH(double, is);
  const double gotIa = pentode ? PentodeIa(kEL84, va, vs, vg) : TriodeIa(k12AX7, va, vg);
  QVERIFY2(std::abs(gotIa - ia) <= 1e-9 * ia + 1e-15, qPrintable(QString::number(gotIa, 'g', 17)));
  if (pentode) {
    const double gotIs = PentodeIs(kEL84, vs, vg);
    QVERIFY2(std::abs(gotIs - is) <= 1e-9 * is + 1e-15, qPrintable(QString::number(gotIs, 'g', 17)));
  }
}

void TestKorenModel::recovery_data() {
  QTest::addColumn<int>("tube");
  QTest::addColumn<int>("wiring");
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("stop");
  QTest::addColumn<QString>("steps");
  QTest::addColumn<QString>("const1");
  using velmorsim::Tube;
  using velmorsim::Wiring;
  QTest::newRow("12AX7 anode family") << int(Tube::T12AX7) << int(Wiring::Triode) << int(Kind::Triode) << 2
                                      << "300" << "0 -0.5 -1 -1.5 -2 -2.5 -3" << "";
  QTest::newRow("12AX7 transfer family") << int(Tube::T12AX7) << int(Wiring::Triode) << int(Kind::Triode) << 0
                                         << "0" << "100 150 200 250 300" << "";
  QTest::newRow("12AU7 anode family") << int(Tube::T12AU7) << int(Wiring::Triode) << int(Kind::Triode) << 2
                                      << "300" << "0 -2 -4 -6 -8 -10 -12" << "";
  QTest::newRow("EL84 anode family") << int(Tube::EL84) << int(Wiring::Pentode) << int(Kind::Pentode) << 2
                                     << "300" << "-2 -4 -6 -8 -10 -12" << "250";
  QTest::newRow("6L6GC anode family") << int(Tube::T6L6GC) << int(Wiring::Pentode) << int(Kind::Pentode) << 2
                                      << "300" << "-10 -15 -20 -25 -30" << "250";
  QTest::newRow("EL84 screen family") << int(Tube::EL84) << int(Wiring::Pentode) << int(Kind::Pentode) << 5
                                      << "250" << "-4 -6 -8 -10" << "250";
}

void TestKorenModel::recovery() {
  QFETCH(int, tube);
  QFETCH(int, wiring);
  QFETCH(int, kind);
  QFETCH(int, type);
  QFETCH(QString, stop);
  QFETCH(QString, steps);
  QFETCH(QString, const1);
  const Family f{velmorsim::Tube(tube), velmorsim::Wiring(wiring), Kind(kind), type, stop, steps, const1};
  const Measured meas = Measure(f);
  QVERIFY(!meas.compliance);
  const FitOutcome out = FitModel(meas.m, {Kind(kind), meas.type, QStringLiteral("t"), false, 200});
  QVERIFY2(out.model, qPrintable(out.error));
  const velmorsim::TubeParams &sp = velmorsim::tubeParams(f.tube);
  const double rms = RmsAgainstSimulator(*out.model, sp, meas.m);
  const double muErr = 100.0 * std::abs(out.model->params.MU - sp.mu) / sp.mu;
  qInfo("%s: RMS %.3f %% (fit's own %.3f %%), MU %.4g vs %.4g (%.2f %%), %d points, start %s", sp.name, rms,
        out.model->rmsPercent, out.model->params.MU, sp.mu, muErr, out.model->pointsUsed, out.model->start);
  QVERIFY2(rms < 3.0, qPrintable(QString::number(rms)));
  QVERIFY2(out.model->rmsPercent < 3.0, qPrintable(QString::number(out.model->rmsPercent)));
  QVERIFY2(muErr < 5.0, qPrintable(QString::number(out.model->params.MU)));
  QCOMPARE(out.model->pointsUsed, out.model->pointsMeasured);
}

void TestKorenModel::recoveryWithoutTheTubesOwnStart() {
  // Starts far from the truth: only the other published sets.
  const Measured meas = Measure({velmorsim::Tube::T12AX7, velmorsim::Wiring::Triode, Kind::Triode, 2,
                                 "300", "0 -0.5 -1 -1.5 -2 -2.5 -3", ""});
  const PointSet s = GatherPoints(meas.m, false, 0);
  std::vector<NamedParams> others;
  for (const NamedParams &p : PublishedStarts(Kind::Triode))
    if (QByteArray(p.name) != "12AX7") others.push_back(p);
  const auto t = FitPoints(Kind::Triode, s.points, others);
  QVERIFY(t);
  const double rms = RmsAgainstSimulator(*t, velmorsim::tubeParams(velmorsim::Tube::T12AX7), meas.m);
  qInfo("12AX7 without its own start: RMS %.3f %%, MU %.4g from %s", rms, t->params.MU, t->start);
  QVERIFY2(rms < 3.0, qPrintable(QString::number(rms)));
  QVERIFY2(std::abs(t->params.MU - 100.0) < 5.0, qPrintable(QString::number(t->params.MU)));
}

void TestKorenModel::refusals_data() {
  QTest::addColumn<MeasMatrix>("m");
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("message");
  // (curve, Ia, Is, Vg, Vs, Va)
  QTest::newRow("no data") << Block({}) << int(Kind::Triode) << 2
                           << "There is no measurement to fit: measure a family of curves first.";
  MeasMatrix composed = Block({{-1, 0, 0, -1, 200, 2}, {-1, 0, 0, -1, 200, 100}});
  QTest::newRow("composed, not measured") << composed << int(Kind::Triode) << 2
                                          << "There is no measurement to fit: measure a family of curves first.";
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
}

void TestKorenModel::refusals() {
  QFETCH(MeasMatrix, m);
  QFETCH(int, kind);
  QFETCH(int, type);
  QFETCH(QString, message);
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
  const FitOutcome out = FitModel(meas.m, {Kind::Triode, meas.type, QStringLiteral("t"), true, 25});
  QVERIFY2(out.model, qPrintable(out.error));
  QVERIFY(out.model->pointsLimited > 0);
  QCOMPARE(out.model->pointsUsed + out.model->pointsLimited, out.model->pointsMeasured);
  const double rms = RmsAgainstSimulator(*out.model, velmorsim::tubeParams(f.tube), meas.m);
  // Fitted to the held points as well, the model is plainly worse: leaving them out matters.
  const auto all = FitPoints(Kind::Triode, GatherPoints(meas.m, false, 0).points, PublishedStarts(Kind::Triode));
  QVERIFY(all);
  const double rmsAll = RmsAgainstSimulator(*all, velmorsim::tubeParams(f.tube), meas.m);
  qInfo("12AU7 at 25 mA: %d points limited, MU %.4g, RMS %.3f %%; fitted with them RMS %.3f %%",
        out.model->pointsLimited, out.model->params.MU, rms, rmsAll);
  QVERIFY2(std::abs(out.model->params.MU - 21.5) < 0.05 * 21.5, qPrintable(QString::number(out.model->params.MU)));
  QVERIFY2(rmsAll > 2 * rms, qPrintable(QStringLiteral("%1 vs %2").arg(rmsAll).arg(rms)));

  // Nothing but held points left: the message says why.
  MeasMatrix held = Block({{1, 25, 0, 0, 200, 200}, {1, 25, 0, 0, 200, 300}, {2, 25, 0, -1, 200, 300}});
  const FitOutcome none = FitModel(held, {Kind::Triode, 2, QStringLiteral("t"), true, 25});
  QVERIFY(!none.model);
  QCOMPARE(none.error, QStringLiteral("Every measured point was limited by the compliance: there is nothing "
                                      "left to fit. Measure again with a higher limit."));
}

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

void TestKorenModel::spiceFileRunsInNgspice_data() {
  QTest::addColumn<bool>("pentode");
  QTest::newRow("triode") << false;
  QTest::newRow("pentode") << true;
}

void TestKorenModel::spiceFileRunsInNgspice() {
  QFETCH(bool, pentode);
  const QString ngspice = QStandardPaths::findExecutable(QStringLiteral("ngspice"));
  if (ngspice.isEmpty()) QSKIP("ngspice is not installed (scripts/setup.sh installs it)");

  TubeModel t;
  t.kind = pentode ? Kind::Pentode : Kind::Triode;
  // Awkward digits on purpose: the file must carry them, not round them.
  t.params = pentode ? KorenParams{18.73, 1.3371, 611.7, 187.3, 23.19, 4622.1}
                     : KorenParams{98.71, 1.3829, 1043.3, 612.9, 287.1, 0};
  t.pointsUsed = t.pointsMeasured = 186;
  t.rmsMa = 0.0123;
  t.rmsPercent = 0.25;
  t.maxMa = 4.9;
  // A name that starts with a digit, as tube names do.
  const QString name = pentode ? QStringLiteral("6BQ5_test") : QStringLiteral("12AX7_test");
  const QString text = SpiceText(t, name, QStringLiteral("I (Va , Vg) with Vs, Vh constant"),
                                 QDate(2026, 12, 15));
  QVERIFY(text.contains(QStringLiteral("* Date: 2026-12-15\r\n")));
  QVERIFY(text.contains(QStringLiteral("* Measurement: I (Va , Vg) with Vs, Vh constant\r\n")));
  QVERIFY(text.contains(QStringLiteral("* Points used: 186 of 186 measured\r\n")));
  QVERIFY(text.contains(QStringLiteral("* RMS deviation: 0.0123 mA")));
  QVERIFY(text.contains(QStringLiteral("\r\n.SUBCKT %1 %2\r\n").arg(name, pentode ? "A S G K" : "A G K")));
  QVERIFY(text.endsWith(QStringLiteral(".ENDS\r\n")));

  QTemporaryDir dir;
  QFile inc(dir.filePath(QStringLiteral("tube.inc")));
  QVERIFY(inc.open(QIODevice::WriteOnly));
  inc.write(text.toLatin1());
  inc.close();

  // One instance per grid voltage, each behind its own 0 V ammeters, all on one swept anode
  // supply: one DC sweep gives the whole table.
  const QList<double> grids = pentode ? QList<double>{-2, -6, -10, -14, -30} : QList<double>{0, -0.5, -1, -2, -4};
  const double vs = 250;
  QStringList net{QStringLiteral("* model check"), QStringLiteral(".include tube.inc"),
                  QStringLiteral("VA a 0 DC 0")};
  if (pentode) net << QStringLiteral("VS s 0 DC %1").arg(vs);
  QStringList probes;
  for (int i = 0; i < grids.size(); ++i) {
    net << QStringLiteral("VG%1 g%1 0 DC %2").arg(i).arg(grids[i]);
    net << QStringLiteral("VMA%1 a a%1 DC 0").arg(i);
    if (pentode) {
      net << QStringLiteral("VMS%1 s s%1 DC 0").arg(i);
      net << QStringLiteral("X%1 a%1 s%1 g%1 0 %2").arg(i).arg(name);
      probes << QStringLiteral("i(VMA%1) i(VMS%1)").arg(i);
    } else {
      net << QStringLiteral("X%1 a%1 g%1 0 %2").arg(i).arg(name);
      probes << QStringLiteral("i(VMA%1)").arg(i);
    }
  }
  net << QStringLiteral(".control") << QStringLiteral("set wr_singlescale")
      << QStringLiteral("dc VA 0 300 25") << QStringLiteral("wrdata out.txt %1").arg(probes.join(QLatin1Char(' ')))
      << QStringLiteral("quit 0")
      << QStringLiteral(".endc") << QStringLiteral(".end");
  QFile cir(dir.filePath(QStringLiteral("check.cir")));
  QVERIFY(cir.open(QIODevice::WriteOnly));
  cir.write(net.join(QLatin1Char('\n')).toLatin1() + '\n');
  cir.close();

  QProcess p;
  p.setWorkingDirectory(dir.path());
  p.start(ngspice, {QStringLiteral("-b"), QStringLiteral("check.cir")});
  QVERIFY(p.waitForFinished(60000));
  const QByteArray log = p.readAllStandardOutput() + p.readAllStandardError();
  QVERIFY2(p.exitCode() == 0, log.constData());
  QVERIFY2(!log.contains("rror"), log.constData());
  QFile out(dir.filePath(QStringLiteral("out.txt")));
  QVERIFY2(out.open(QIODevice::ReadOnly), log.constData());
  int checked = 0, conducting = 0;
  double worst = 0; // largest relative deviation where the tube conducts
  for (const QByteArray &line : out.readAll().split('\n')) {
    const QList<QByteArray> cols = line.simplified().split(' ');
    if (cols.size() < 2) continue;
    const double va = cols[0].toDouble();
    const int per = pentode ? 2 : 1;
    QCOMPARE(cols.size(), 1 + per * int(grids.size()));
    for (int i = 0; i < grids.size(); ++i) {
      const double core = ModelIa(t, va, vs, grids[i]);
      const double spice = cols[1 + per * i].toDouble() * 1000.0;
      QVERIFY2(std::abs(spice - core) <= 0.005 * std::abs(core) + 1e-9,
               qPrintable(QStringLiteral("Va %1 Vg %2: ngspice %3 mA, model %4 mA").arg(va).arg(grids[i]).arg(spice).arg(core)));
      if (pentode) {
        const double coreIs = ModelIs(t, vs, grids[i]);
        const double spiceIs = cols[2 + per * i].toDouble() * 1000.0;
        QVERIFY2(std::abs(spiceIs - coreIs) <= 0.005 * coreIs + 1e-9,
                 qPrintable(QStringLiteral("Vg %1: ngspice Is %2 mA, model %3 mA").arg(grids[i]).arg(spiceIs).arg(coreIs)));
      }
      ++checked;
      if (core > 0.01) {
        ++conducting;
        worst = std::max(worst, std::abs(spice - core) / core);
      }
    }
  }
  qInfo("ngspice against the model: %d points, %d conducting, largest deviation %.2g %%", checked, conducting,
        100 * worst);
  QCOMPARE(checked, 13 * int(grids.size()));
  QVERIFY(conducting > checked / 3);
}

QTEST_MAIN(TestKorenModel)
#include "tst_korenmodel.moc"
