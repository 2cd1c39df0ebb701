// SPDX-License-Identifier: GPL-3.0-or-later
// The triode with grid current: fitted from a negative-grid family and a +Vg family measured
// through the whole program on the simulator, against Koren's triode on the same points; the
// families it must refuse; its SPICE file in ngspice; the model window and velmor-cli fit.
#include "RunRig.h"
#include "files/DataExport.h"
#include "gui/FrmModel.h"
#include "gui/PlotCanvas.h"
#include "model/Koren.h"
#include "model/ModelFit.h"
#include "model/SpiceModel.h"
#include "velmorsim/TubeModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace model;

namespace {

struct Family {
  MeasMatrix m;
  int16_t type = 0;
  std::optional<RunRecord> run;
};
struct Families {
  Family negative, positive;
};

// The anode family of the tube in the triode wiring, then (the grid's lead moved to the
// screen supply) its +Vg family: Va swept to 200 V at each positive grid voltage.
void MeasureBoth(RunRig &rig, velmorsim::Tube tube, Families *out, bool store = false) {
  Form1 &w = rig.f();
  const QString steps = tube == velmorsim::Tube::T12AX7 ? QStringLiteral("0 -0.5 -1 -1.5 -2 -3")
                                                         : QStringLiteral("0 -2 -4 -6 -8 -12");
  rig.wire.sim.instrument().rewire(velmorsim::Wiring::Triode);
  w.cboMeasType->setCurrentIndex(2);
  TypeAndEnter(w.txtMeasStop, QStringLiteral("300"));
  TypeAndEnter(w.txtVar2, steps);
  rig.heaterOn();
  w.cmdMeasStart_Click();
  QCOMPARE(rig.measuredRows(), 31 * 6);
  out->negative = {w.session().dblMeasMatrix, w.session().setup.intMeasType, w.session().runRecord};
  if (store) w.cmdStore->click();
  rig.wire.sim.instrument().rewire(velmorsim::Wiring::PosGrid);
  w.cboMeasType->setCurrentIndex(7);
  TypeAndEnter(w.txtMeasStop, QStringLiteral("200"));
  TypeAndEnter(w.txtVar2, QStringLiteral("2 4 7 10 15"));
  w.cmdMeasStart_Click();
  QCOMPARE(rig.measuredRows(), 31 * 5);
  out->positive = {w.session().dblMeasMatrix, w.session().setup.intMeasType, w.session().runRecord};
}

GridFitRequest Request(const Families &f) {
  GridFitRequest r;
  for (auto [req, fam] : {std::pair{&r.negative, &f.negative}, std::pair{&r.positive, &f.positive}}) {
    req->intMeasType = fam->type;
    req->typeText = QStringLiteral("type %1").arg(fam->type);
    if (fam->run) {
      req->complianceMa = fam->run->complianceMa;
      req->conversion = fam->run->conversion;
    }
  }
  return r;
}

// The +Vg family's points as the fit takes them: the grid voltage in vg, the grid current in is.
std::vector<ModelPoint> Points(const Family &f, bool positive) {
  PointSet s = GatherPoints(f.m, false, 0, f.run ? &f.run->conversion : nullptr);
  if (positive)
    for (ModelPoint &p : s.points) p.vg = p.vs;
  return s.points;
}

// A parameter set as a fit of the simulated 12AX7 gives it, with awkward digits.
const KorenParams kGrid12AX7 = [] {
  KorenParams p{100.37, 1.4123, 1063.7, 601.23, 301.9};
  p.KD = 1.0137;
  p.CG = 7.9381;
  p.XI = 0.98764;
  return p;
}();

struct Ngspice {
  bool ok = false;
  QByteArray log;
  QStringList out;
};
Ngspice RunNgspice(const QString &ngspice, const QString &dir, const QStringList &netlist) {
  Ngspice r;
  QFile cir(QDir(dir).filePath(QStringLiteral("check.cir")));
  if (!cir.open(QIODevice::WriteOnly)) return r;
  cir.write(netlist.join(QLatin1Char('\n')).toLatin1() + '\n');
  cir.close();
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(ngspice, {QStringLiteral("-b"), QStringLiteral("check.cir")});
  if (!p.waitForFinished(60000)) return r;
  r.log = p.readAllStandardOutput() + p.readAllStandardError();
  QFile out(QDir(dir).filePath(QStringLiteral("out.txt")));
  if (out.open(QIODevice::ReadOnly))
    for (const QByteArray &l : out.readAll().split('\n'))
      if (!l.trimmed().isEmpty()) r.out << QString::fromLatin1(l.simplified());
  r.ok = p.exitCode() == 0 && !r.log.contains("rror") && !r.out.isEmpty();
  return r;
}

// velmor-cli's standard output, then its standard error.
QByteArray Cli(const QString &dir, const QStringList &args, int *status) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(QStringLiteral(VELMOR_CLI_EXE), args);
  p.waitForFinished(120000);
  *status = p.exitCode();
  return p.readAllStandardOutput() + "\n" + p.readAllStandardError();
}

} // namespace

class TestGridModel : public QObject {
  Q_OBJECT
private slots:
  void fitRecoversTheSimulator_data();
  void fitRecoversTheSimulator();
  void refusals();
  void spiceFileAgreesWithNgspice();
  void windowFitsShowsAndDraws();
  void commandLine();
};

void TestGridModel::fitRecoversTheSimulator_data() {
  QTest::addColumn<int>("tube");
  QTest::newRow("12AX7") << int(velmorsim::Tube::T12AX7);
  QTest::newRow("12AU7") << int(velmorsim::Tube::T12AU7);
  QTest::newRow("6SN7") << int(velmorsim::Tube::T6SN7);
}

// On the simulator the model is the simulator's own law: the fit meets both families, anode
// and grid current each within 1 % of the largest current. Koren's triode fitted to the same
// points has no grid current, and its anode current misses the division too.
void TestGridModel::fitRecoversTheSimulator() {
  QFETCH(int, tube);
  velmorsim::Options o = RigOptions();
  o.tube = velmorsim::Tube(tube);
  RunRig rig(o);
  Families f;
  MeasureBoth(rig, o.tube, &f);
  QVERIFY(!QTest::currentTestFailed());
  const FitOutcome out = FitGridModel(f.negative.m, f.positive.m, Request(f));
  QVERIFY2(out.model, qPrintable(out.error));
  const TubeModel &t = *out.model;
  QCOMPARE(t.kind, Kind::GridTriode);
  QCOMPARE(t.pointsUsed, 31 * 11);
  QCOMPARE(t.pointsPositive, 31 * 5);
  const velmorsim::TubeParams &sp = velmorsim::tubeParams(o.tube);
  qInfo("%s: RMS Ia %.4g mA (%.3f %%), RMS Ig %.4g mA (%.3f %%) of %.4g mA; MU %.4g (%.4g) KD %.4g (%.4g) CG %.4g "
        "(%.4g) XI %.4g (%.4g)",
        sp.name, t.rmsMa, t.rmsPercent, t.rmsIgMa, t.rmsIgPercent, t.maxMa, t.params.MU, sp.mu, t.params.KD, sp.gridD,
        t.params.CG, sp.gridCg, t.params.XI, sp.gridXi);
  QVERIFY(t.rmsPercent < 1.0);
  QVERIFY(t.rmsIgPercent < 1.0);

  // Koren's triode on the same anode currents: no grid current at all, and a poorer Ia.
  std::vector<ModelPoint> all = Points(f.negative, false);
  const std::vector<ModelPoint> pos = Points(f.positive, true);
  all.insert(all.end(), pos.begin(), pos.end());
  const auto koren = FitPoints(Kind::Triode, all, PublishedStarts(Kind::Triode));
  QVERIFY(koren);
  double sg = 0;
  for (const ModelPoint &p : pos) sg += p.is * p.is; // Koren's grid current is 0 everywhere
  const double korenIg = 100 * std::sqrt(sg / double(pos.size())) / t.maxMa;
  const double korenIa = 100 * koren->rmsMa / t.maxMa;
  qInfo("  Koren's triode on the same points: RMS Ia %.3f %%, RMS Ig %.3f %%", korenIa, korenIg);
  QVERIFY(korenIg > 5 * t.rmsIgPercent && korenIg > 3.0);
  QVERIFY(korenIa > 2 * t.rmsPercent);
}

// What cannot give a model: a +Vg family without grid current, families of the wrong types,
// families at different heater voltages. The message names the problem.
void TestGridModel::refusals() {
  velmorsim::Options o = RigOptions();
  o.tube = velmorsim::Tube::T12AU7;
  RunRig rig(o);
  Families f;
  MeasureBoth(rig, o.tube, &f);
  QVERIFY(!QTest::currentTestFailed());
  struct Case {
    const char *name;
    std::function<void(Families &, GridFitRequest &)> spoil;
    QString message;
  };
  const std::vector<Case> cases = {
      {"+Vg family without grid current",
       [](Families &x, GridFitRequest &) {
         for (int r = 0; r < kBlockRows && CurveNumber(x.positive.m, r) > 0; ++r) x.positive.m[size_t(r)][2] = 0;
       },
       QStringLiteral("The +Vg family shows no grid current at all")},
      {"anode family as the +Vg family",
       [](Families &x, GridFitRequest &r) {
         x.positive = x.negative;
         r.positive = r.negative;
         r.positive.typeText = QStringLiteral("I (Va , Vg) with Vs, Vh constant");
       },
       QStringLiteral("The second family is \"I (Va , Vg) with Vs, Vh constant\", not a +Vg family")},
      {"+Vg family as the negative-grid family",
       [](Families &x, GridFitRequest &r) {
         x.negative = x.positive;
         r.negative = r.positive;
         r.negative.typeText = QStringLiteral("+Vg");
       },
       QStringLiteral("The negative-grid family is \"+Vg\"")},
      {"heater voltages apart",
       [](Families &x, GridFitRequest &) {
         for (int r = 0; r < kBlockRows && CurveNumber(x.positive.m, r) > 0; ++r) x.positive.m[size_t(r)][3] = 12.6;
       },
       QStringLiteral("The two families were measured at different heater voltages (6.3 V and 12.6 V)")},
  };
  for (const Case &c : cases) {
    Families x = f;
    GridFitRequest r = Request(f);
    c.spoil(x, r);
    const FitOutcome out = FitGridModel(x.negative.m, x.positive.m, r);
    QVERIFY2(!out.model, c.name);
    QVERIFY2(out.error.startsWith(c.message), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), out.error)));
  }
  // One family is not enough for this kind.
  FitRequest single{Kind::GridTriode, 2, QStringLiteral("t"), false, 0, std::nullopt};
  QVERIFY(!FitModel(f.negative.m, single).model);
}

// The .inc's anode and grid current sources against the model core on a table from cut-off
// to a strongly positive grid; +50 V must not overflow.
void TestGridModel::spiceFileAgreesWithNgspice() {
  const QString ngspice = QStandardPaths::findExecutable(QStringLiteral("ngspice"));
  if (ngspice.isEmpty()) QSKIP("ngspice is not installed (scripts/setup.sh installs it)");
  TubeModel t;
  t.kind = Kind::GridTriode;
  t.params = kGrid12AX7;
  t.pointsUsed = t.pointsMeasured = 341;
  t.rmsIgMa = 0.0456;
  QTemporaryDir dir;
  const QString text = SpiceText(t, QStringLiteral("12AX7_grid"), QStringLiteral("I (Va , Vg) and +Vg"), QDate(2026, 12, 16));
  QVERIFY(text.contains(QStringLiteral("\r\n.SUBCKT 12AX7_grid A G K\r\n")));
  QVERIFY(text.contains(QStringLiteral("* RMS deviation of the grid current: 0.0456 mA")));
  QVERIFY(text.contains(QStringLiteral("KD=1.0137 CG=7.9381 XI=0.98764")));
  {
    QFile inc(dir.filePath(QStringLiteral("tube.inc")));
    QVERIFY(inc.open(QIODevice::WriteOnly));
    inc.write(text.toLatin1());
  }
  const QList<double> grids{-4, -3, -2, -1, -0.5, 0, 0.5, 1, 2, 5, 10, 20, 30, 40, 50};
  QStringList net{QStringLiteral("* grid current check"), QStringLiteral(".include tube.inc"), QStringLiteral("VA a 0 DC 0")};
  QStringList probes;
  for (int i = 0; i < grids.size(); ++i) {
    net << QStringLiteral("VG%1 g%1 0 DC %2").arg(i).arg(grids[i]) << QStringLiteral("VMA%1 a a%1 DC 0").arg(i)
        << QStringLiteral("X%1 a%1 g%1 0 12AX7_grid").arg(i);
    probes << QStringLiteral("i(VMA%1) i(VG%1)").arg(i);
  }
  net << QStringLiteral(".control") << QStringLiteral("set wr_singlescale") << QStringLiteral("dc VA 2 300 2.98")
      << QStringLiteral("wrdata out.txt %1").arg(probes.join(QLatin1Char(' '))) << QStringLiteral("quit 0")
      << QStringLiteral(".endc") << QStringLiteral(".end");
  const Ngspice run = RunNgspice(ngspice, dir.path(), net);
  QVERIFY2(run.ok, run.log.constData());

  // The largest current of the table (Va up to 300 V, Vg up to +40 V).
  double largest = 0;
  for (const QString &line : run.out) {
    const QStringList cols = line.split(QLatin1Char(' '));
    for (int i = 0; i < grids.size(); ++i)
      if (grids[i] <= 40)
        largest = std::max({largest, GridTriodeIa(t.params, cols[0].toDouble(), grids[i]),
                            GridTriodeIg(t.params, cols[0].toDouble(), grids[i])});
  }
  int checked = 0;
  double worstIa = 0, worstIg = 0;
  for (const QString &line : run.out) {
    const QStringList cols = line.split(QLatin1Char(' '));
    QCOMPARE(cols.size(), 1 + 2 * int(grids.size()));
    const double va = cols[0].toDouble();
    for (int i = 0; i < grids.size(); ++i) {
      const double vg = grids[i];
      const double ia = GridTriodeIa(t.params, va, vg) + va / 1e12 * 1000, ig = GridTriodeIg(t.params, va, vg) + vg / 1e12 * 1000;
      const double sia = cols[1 + 2 * i].toDouble() * 1000, sig = -cols[2 + 2 * i].toDouble() * 1000;
      QVERIFY2(std::isfinite(sia) && std::isfinite(sig), qPrintable(line));
      // Within 0.5 % of the largest current, and in fact within 0.5 % of each current.
      const bool close = std::abs(sia - ia) <= 0.005 * std::abs(ia) + 1e-9 && std::abs(sig - ig) <= 0.005 * std::abs(ig) + 1e-9;
      QVERIFY2(close, qPrintable(QStringLiteral("Va %1 Vg %2: ngspice Ia %3 Ig %4 mA, model %5 %6 mA")
                                     .arg(va).arg(vg).arg(sia).arg(sig).arg(ia).arg(ig)));
      worstIa = std::max(worstIa, std::abs(sia - ia) / largest);
      worstIg = std::max(worstIg, std::abs(sig - ig) / largest);
      ++checked;
      if ((std::abs(va - 2) < 0.01 || std::abs(va - 100.34) < 0.01 || std::abs(va - 299.99) < 0.05 || std::abs(va - 300) < 0.05) &&
          (vg == -4 || vg == -1 || vg == 0 || vg == 1 || vg == 10 || vg == 40 || vg == 50))
        qInfo("| %6.2f | %+3g | %.6g | %.6g | %.6g | %.6g |", va, vg, ia, sia, ig, sig);
    }
  }
  qInfo("ngspice against the model core: %d points, largest current %.4g mA, worst Ia %.2g %%, worst Ig %.2g %% of it",
        checked, largest, 100 * worstIa, 100 * worstIg);
  QVERIFY(checked >= 100 * int(grids.size()));
}

// The window: the fourth kind from the stored negative-grid family and the +Vg family in
// hand; its parameters by name, both RMS figures, and the model's anode and grid currents
// drawn over the +Vg family (Is on the right axis).
void TestGridModel::windowFitsShowsAndDraws() {
  velmorsim::Options o = RigOptions();
  o.tube = velmorsim::Tube::T12AU7;
  RunRig rig(o);
  Form1 &w = rig.f();
  Families f;
  // Nothing stored yet: the window says what it needs.
  w.cmdModel->click();
  FrmModel *m = w.frmModel();
  m->cboModelKind->setCurrentIndex(3);
  QCOMPARE(m->cboModelKind->currentText(), QStringLiteral("Triode with grid current"));
  m->cmdFit->click();
  QCOMPARE(rig.ui().texts().size(), qsizetype(1));
  QVERIFY(rig.ui().texts()[0].contains(QStringLiteral("keep one of them with \"Store\"")));
  QVERIFY(!w.session().tubeModel);
  m->close();

  MeasureBoth(rig, o.tube, &f, true);
  QVERIFY(!QTest::currentTestFailed());
  rig.ui().clear();
  w.txtTitle->setText(QStringLiteral("12AU7 +Vg"));
  w.cmdModel->click();
  m = w.frmModel();
  QCOMPARE(m->cboModelKind->currentIndex(), 3); // a +Vg family in hand suits this kind
  m->cmdFit->click();
  QVERIFY2(rig.ui().boxes.empty(), qPrintable(rig.ui().texts().join(QLatin1Char('\n'))));
  QVERIFY(w.session().tubeModel);
  const TubeModel &t = *w.session().tubeModel;
  QCOMPARE(t.kind, Kind::GridTriode);
  QCOMPARE(m->lblKD->text(), QString::number(t.params.KD, 'g', 4));
  QCOMPARE(m->lblCG->text(), QString::number(t.params.CG, 'g', 4));
  QCOMPARE(m->lblXI->text(), QString::number(t.params.XI, 'g', 4));
  QCOMPARE(m->lblMU->text(), QString::number(t.params.MU, 'g', 4));
  QCOMPARE(m->lblKG2->text(), QStringLiteral("- - -"));
  QVERIFY(m->lblRms->text().endsWith(QStringLiteral(" %)")));
  QVERIFY(m->lblRmsIg->text().endsWith(QStringLiteral(" %)")));
  QVERIFY(t.rmsIgPercent < 1.0 && t.rmsPercent < 1.0);

  // Is on the right axis: the model's grid current is drawn too.
  w.cboY2Var->setCurrentIndex(2);
  w.cboY1Line->setCurrentIndex(0);
  w.cboY2Line->setCurrentIndex(0);
  const QImage without = w.picScreen->image();
  m->chkModelPlot->setChecked(true);
  const QImage with = w.picScreen->image();
  QVERIFY(with != without);
  const std::vector<ModelCurve> curves = ModelCurves(t, w.session().dblMeasMatrix, 7, 6, 40,
                                                     w.session().runRecord ? &w.session().runRecord->conversion : nullptr);
  QCOMPARE(curves.size(), size_t(5));
  QVERIFY(curves.back().is.front() > curves.back().is.back()); // the grid takes more at a low anode
  {
    const QPixmap main = w.grab(), win = m->grab();
    QImage both(main.width() + win.width() + 10, std::max(main.height(), win.height()), QImage::Format_RGB32);
    both.fill(Qt::lightGray);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, main);
    painter.drawPixmap(main.width() + 10, 0, win);
    painter.end();
    QVERIFY(both.save(QStringLiteral(VELMOR_ARTIFACTS "/grid-model-12au7-vg.png")));
  }
  // The SPICE file of this kind.
  const QString file = rig.app.path(QStringLiteral("g.inc"));
  rig.ui().fileNames = {file};
  m->cmdSaveSpice->click();
  QFile inc(file);
  QVERIFY(inc.open(QIODevice::ReadOnly));
  const QString text = QString::fromLatin1(inc.readAll());
  QVERIFY(text.contains(QStringLiteral(": triode with grid current model fitted by Velmor")));
  QVERIFY(text.contains(QStringLiteral("\r\nBG G K I=")));

  // The other +Vg type, the grid swept at stepped anode voltages: the model drawn over it too.
  w.cboMeasType->setCurrentIndex(6);
  TypeAndEnter(w.txtMeasStop, QStringLiteral("30"));
  TypeAndEnter(w.txtVar2, QStringLiteral("50 100 150 200"));
  w.cboY2Var->setCurrentIndex(2);
  w.cmdMeasStart_Click();
  QCOMPARE(rig.measuredRows(), 11 * 4);
  QVERIFY(w.session().blnModelPlot && w.session().tubeModel);
  QVERIFY(w.picScreen->image().save(QStringLiteral(VELMOR_ARTIFACTS "/grid-model-12au7-vg-swept.png")));
}

// velmor-cli fit with two matrix files: the model, its RMS figures, the SPICE file; and a
// refusal that writes nothing.
void TestGridModel::commandLine() {
  velmorsim::Options o = RigOptions();
  o.tube = velmorsim::Tube::T6SN7;
  RunRig rig(o);
  Families f;
  MeasureBoth(rig, o.tube, &f);
  QVERIFY(!QTest::currentTestFailed());
  QTemporaryDir dir;
  auto write = [&](const char *name, const MeasMatrix &m) {
    QFile file(dir.filePath(QLatin1String(name)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(files::MeasMatrixLines(m).join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
  };
  write("neg.vmd", f.negative.m);
  write("pos.vmd", f.positive.m);
  MeasMatrix dark = f.positive.m;
  for (int r = 0; r < kBlockRows && CurveNumber(dark, r) > 0; ++r) dark[size_t(r)][2] = 0;
  write("dark.vmd", dark);

  int status = -1;
  const QByteArray json = Cli(dir.path(), {"--json", "fit", "neg.vmd", "--kind", "grid-triode", "--positive", "pos.vmd",
                                           "--spice", "6SN7g.inc"},
                              &status);
  QCOMPARE(status, 0);
  const QJsonObject j = QJsonDocument::fromJson(json.left(json.indexOf('\n'))).object();
  QCOMPARE(j[QStringLiteral("kind")].toString(), QStringLiteral("grid-triode"));
  QVERIFY2(j[QStringLiteral("rms_pct")].toDouble() < 1.0, json.constData());
  QVERIFY2(j[QStringLiteral("rms_ig_pct")].toDouble() < 1.0, json.constData());
  QCOMPARE(j[QStringLiteral("params")].toObject().keys(),
           QStringList({"CG", "EX", "KD", "KG1", "KP", "KVB", "MU", "XI"}));
  QVERIFY(QFile::exists(dir.filePath(QStringLiteral("6SN7g.inc"))));

  const QByteArray text = Cli(dir.path(), {"fit", "neg.vmd", "--kind", "grid-triode", "--positive", "pos.vmd"}, &status);
  QCOMPARE(status, 0);
  QVERIFY2(text.contains("RMS Ia = ") && text.contains("RMS Ig = "), text.constData());

  struct Refusal {
    QStringList args;
    int status;
    const char *message;
  } refusals[] = {
      {{"fit", "neg.vmd", "--kind", "grid-triode", "--positive", "dark.vmd", "--spice", "x.inc"}, 4,
       "The +Vg family shows no grid current at all"},
      {{"fit", "neg.vmd", "--kind", "grid-triode", "--positive", "neg.vmd", "--spice", "x.inc"}, 4, "not a +Vg family"},
      {{"fit", "pos.vmd", "--kind", "grid-triode", "--positive", "pos.vmd", "--spice", "x.inc"}, 4,
       "The negative-grid family is"},
      {{"fit", "neg.vmd", "--kind", "grid-triode", "--spice", "x.inc"}, 2, "grid-triode needs --positive"},
      {{"fit", "neg.vmd", "--kind", "koren-triode", "--positive", "pos.vmd"}, 2, "--positive is for grid-triode"},
  };
  for (const Refusal &r : refusals) {
    const QByteArray said = Cli(dir.path(), r.args, &status);
    QVERIFY2(status == r.status && said.contains(r.message), said.constData());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.inc"))));
  }
}

QTEST_MAIN(TestGridModel)
#include "tst_gridmodel.moc"
