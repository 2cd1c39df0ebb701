// SPDX-License-Identifier: GPL-3.0-or-later
// The designer with grid current: a common-cathode stage driven from 100 kohm and a cathode
// follower driven into a positive grid, both through a coupling capacitor to a grid
// resistor, against ngspice on the SPICE file of the model; and without a source resistance
// the stages as they always were.
#include "design/Stage.h"
#include "model/SpiceModel.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <map>

using namespace design;

namespace {

// The simulated tubes' grid-current law as a fit gives it.
model::TubeModel GridTube(bool au7) {
  model::TubeModel t;
  t.kind = model::Kind::GridTriode;
  t.params = au7 ? model::KorenParams{21.5, 1.3, 1180, 84, 300} : model::KorenParams{100, 1.4, 1060, 600, 300};
  t.params.KD = au7 ? 0.8 : 1.0;
  t.params.CG = au7 ? 6.0 : 8.0;
  t.params.XI = au7 ? 0.9 : 1.0;
  return t;
}

struct Circuit {
  const char *name;
  bool au7;
  Stage stage;
};

const std::vector<Circuit> &Circuits() {
  static const std::vector<Circuit> c = [] {
    Stage cc;
    cc.kind = StageKind::CommonCathode;
    cc.bplus = 250;
    cc.ra = 100e3;
    cc.bias = -1.5;
    cc.rl = 470e3;
    cc.rs = 100e3;
    cc.rg = 1e6;
    cc.vinPeak = 10;
    Stage cf;
    cf.kind = StageKind::CathodeFollower;
    cf.bplus = 300;
    cf.bias = 150;
    cf.rk = 22e3;
    cf.rl = 100e3;
    cf.rs = 47e3;
    cf.rg = 1e6;
    cf.vinPeak = 150;
    return std::vector<Circuit>{{"CC 12AX7 from 100k, fixed bias", false, cc}, {"CF 12AU7 into positive grid", true, cf}};
  }();
  return c;
}

QString N(double v) { return QString::number(v, 'g', 12); }

struct Spice {
  bool ok = false;
  QByteArray log;
  std::map<QString, double> values;
  std::vector<double> harmonics;
};

Spice Run(const QString &ngspice, const QString &dir, const QStringList &netlist) {
  Spice r;
  QFile cir(QDir(dir).filePath(QStringLiteral("stage.cir")));
  if (!cir.open(QIODevice::WriteOnly)) return r;
  cir.write(netlist.join(QLatin1Char('\n')).toLatin1() + '\n');
  cir.close();
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(ngspice, {QStringLiteral("-b"), QStringLiteral("stage.cir")});
  if (!p.waitForFinished(60000)) return r;
  r.log = p.readAllStandardOutput() + p.readAllStandardError();
  static const QRegularExpression value(QStringLiteral("^\\s*([\\w()]+)\\s*=\\s*(\\S+)"));
  static const QRegularExpression harmonic(QStringLiteral("^\\s*(\\d+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s*$"));
  for (const QByteArray &raw : r.log.split('\n')) {
    const QString line = QString::fromLatin1(raw);
    if (const auto m = value.match(line); m.hasMatch()) {
      bool ok = false;
      const double v = m.captured(2).toDouble(&ok);
      if (ok) r.values[m.captured(1).toLower()] = v;
    } else if (const auto h = harmonic.match(line); h.hasMatch()) {
      if (h.captured(1).toInt() == int(r.harmonics.size())) r.harmonics.push_back(h.captured(3).toDouble());
    }
  }
  r.ok = p.exitCode() == 0 && !r.log.contains("rror");
  return r;
}

// The stage in ngspice. Without `ac`, the DC circuit (the coupling capacitors open). With it,
// one period of the signal: the source's EMF through RS and the coupling capacitor (a source
// of `ac->coupling` volts, the charge it holds) to the grid, RG to the bias, the output's
// capacitor to RL a source at the operating point's voltage.
struct Ac {
  double coupling = 0, hold = 0;
};
QStringList Netlist(const Stage &s, const Ac *ac) {
  const bool cf = s.kind == StageKind::CathodeFollower;
  QStringList n{QStringLiteral("* grid current"), QStringLiteral(".include tube.inc"),
                QStringLiteral("VB bp 0 DC %1").arg(N(s.bplus)), QStringLiteral("VBIAS bias 0 DC %1").arg(N(*s.bias)),
                QStringLiteral("RG g bias %1").arg(N(*s.rg)), QStringLiteral("VGM g tg DC 0")};
  if (cf) n << QStringLiteral("X1 bp tg k TUBE") << QStringLiteral("RK k 0 %1").arg(N(*s.rk));
  else n << QStringLiteral("RA bp a %1").arg(N(*s.ra)) << QStringLiteral("X1 a tg 0 TUBE");
  n << QStringLiteral(".options reltol=1e-8 abstol=1e-15 vntol=1e-10") << QStringLiteral(".control");
  if (!ac) {
    n << QStringLiteral("op") << QStringLiteral("print v(g) v(%1)").arg(cf ? "k" : "a");
  } else {
    n.insert(3, QStringLiteral("VIN src 0 DC 0 SIN(0 %1 1k)").arg(N(s.vinPeak)));
    n.insert(4, QStringLiteral("VC x src DC %1").arg(N(ac->coupling)));
    n.insert(5, QStringLiteral("RS x g %1").arg(N(s.rs)));
    n.insert(6, QStringLiteral("RL %1 ref %2").arg(cf ? "k" : "a", N(*s.rl)));
    n.insert(7, QStringLiteral("VREF ref 0 DC %1").arg(N(ac->hold)));
    n << QStringLiteral("set fourgridsize=4096") << QStringLiteral("tran 0.25u 1m 0 0.25u")
      << QStringLiteral("meas tran iavg avg i(VC) from=0 to=1m") << QStringLiteral("meas tran gavg avg v(g) from=0 to=1m")
      << QStringLiteral("meas tran igmax max i(VGM) from=0 to=1m")
      << QStringLiteral("let out = v(%1)").arg(cf ? "k" : "a") << QStringLiteral("fourier 1k out");
  }
  n << QStringLiteral("quit 0") << QStringLiteral(".endc") << QStringLiteral(".end");
  return n;
}

} // namespace

class TestGridStage : public QObject {
  Q_OBJECT
private slots:
  void designerAgreesWithNgspice_data();
  void designerAgreesWithNgspice();
  void withoutSourceResistanceAsBefore();
  void commandLine();
};

void TestGridStage::designerAgreesWithNgspice_data() {
  QTest::addColumn<int>("index");
  for (size_t i = 0; i < Circuits().size(); ++i) QTest::newRow(Circuits()[i].name) << int(i);
}

void TestGridStage::designerAgreesWithNgspice() {
  QFETCH(int, index);
  const QString ngspice = QStandardPaths::findExecutable(QStringLiteral("ngspice"));
  if (ngspice.isEmpty()) QSKIP("ngspice is not installed (scripts/setup.sh installs it)");
  const Circuit &c = Circuits()[size_t(index)];
  const model::TubeModel t = GridTube(c.au7);
  const Outcome o = Solve(ModelLaw(t), c.stage);
  QVERIFY2(o.figures, qPrintable(o.error));
  const Figures &f = *o.figures;
  qInfo("Vgk at most %.3g V, Ig at most %.3g mA", f.vgkMax, f.igPeakMa);
  QVERIFY(f.igPeakMa > 0.01);

  QTemporaryDir dir;
  QFile inc(dir.filePath(QStringLiteral("tube.inc")));
  QVERIFY(inc.open(QIODevice::WriteOnly));
  inc.write(model::SpiceText(t, QStringLiteral("TUBE"), QStringLiteral("t"), QDate(2026, 1, 1)).toLatin1());
  inc.close();
  const bool cf = c.stage.kind == StageKind::CathodeFollower;
  const Spice dc = Run(ngspice, dir.path(), Netlist(c.stage, nullptr));
  QVERIFY2(dc.ok && dc.values.count(QStringLiteral("v(g)")), dc.log.constData());
  const double vg0 = dc.values.at(QStringLiteral("v(g)")), hold = dc.values.at(cf ? QStringLiteral("v(k)") : QStringLiteral("v(a)"));

  // The coupling capacitor's charge in ngspice's own steady state: no mean current through
  // it over a period (secant steps from the charge at rest).
  auto mean = [&](double u, Spice *keep) {
    const Ac ac{u, hold};
    Spice s = Run(ngspice, dir.path(), Netlist(c.stage, &ac));
    if (!s.ok || !s.values.count(QStringLiteral("iavg"))) qWarning("%s", s.log.constData());
    const double i = s.values.count(QStringLiteral("iavg")) ? s.values.at(QStringLiteral("iavg")) : NAN;
    if (keep) *keep = std::move(s);
    return i;
  };
  double u0 = vg0, u1 = vg0 - 0.5, i0 = mean(u0, nullptr), i1 = mean(u1, nullptr);
  Spice s;
  for (int k = 0; k < 12 && std::isfinite(i1) && std::abs(i1) > 1e-12 && i1 != i0; ++k) {
    const double u2 = u1 - i1 * (u1 - u0) / (i1 - i0);
    u0 = u1;
    i0 = i1;
    u1 = u2;
    i1 = mean(u1, nullptr);
  }
  mean(u1, &s);
  QVERIFY2(s.ok && s.harmonics.size() >= 4 && s.values.count(QStringLiteral("gavg")), s.log.constData());
  const double vout = s.harmonics[1], hd2 = s.harmonics[2] / vout, hd3 = s.harmonics[3] / vout;
  const double shift = s.values.at(QStringLiteral("gavg")) - vg0, igPeak = 1000 * s.values.at(QStringLiteral("igmax"));
  struct Row {
    const char *figure;
    double velmor, spice;
  } rows[] = {{"Vg at rest (V)", f.vg, vg0},        {"HD2 (%)", 100 * f.hd[0], 100 * hd2},
              {"HD3 (%)", 100 * f.hd[1], 100 * hd3}, {"mean grid shift (V)", f.gridShift, shift},
              {"Ig peak (mA)", f.igPeakMa, igPeak},   {"gain", f.gain, vout / c.stage.vinPeak}};
  bool all = true;
  for (const Row &r : rows) {
    const bool pass = std::abs(r.velmor - r.spice) <= 0.02 * std::abs(r.spice) + 1e-9;
    qInfo("| %s | %s | %.6g | %.6g | %.3f %% |%s", c.name, r.figure, r.velmor, r.spice,
          100 * (r.velmor - r.spice) / std::abs(r.spice), pass ? "" : "  <-- outside 2 %");
    all = all && pass;
  }
  QVERIFY(all);
  QVERIFY(shift < -0.05); // grid-leak bias: the grid's mean falls
}

// --rs 0 is the stage as it always was, whatever the grid resistor and the law: the input is
// the grid. With a source resistance a law without grid current only sees the divider.
void TestGridStage::withoutSourceResistanceAsBefore() {
  model::TubeModel koren;
  for (const Circuit &c : Circuits()) {
    koren.params = GridTube(c.au7).params;
    for (const model::TubeModel &t : {GridTube(c.au7), koren}) {
      Stage plain = c.stage;
      plain.rs = 0;
      plain.rg.reset();
      Stage zero = c.stage;
      zero.rs = 0;
      const Outcome a = Solve(ModelLaw(t), plain), b = Solve(ModelLaw(t), zero);
      QVERIFY2(a.figures && b.figures, qPrintable(a.error + b.error));
      QCOMPARE(a.figures->hd, b.figures->hd);
      QCOMPARE(a.figures->gain, b.figures->gain);
      QCOMPARE(a.figures->va, b.figures->va);
      QCOMPARE(a.figures->gridShift, 0.0);
    }
  }
  koren.params = GridTube(false).params;
  // A Koren triode at a level with no grid current: the source and grid resistor divide.
  Stage s = Circuits()[0].stage;
  s.vinPeak = 0.1;
  const Outcome fed = Solve(ModelLaw(koren), s);
  s.rs = 0;
  const Outcome direct = Solve(ModelLaw(koren), s);
  QVERIFY(fed.figures && direct.figures);
  QVERIFY(std::abs(fed.figures->voutPeak / direct.figures->voutPeak - 1e6 / 1.1e6) < 1e-3);
  QCOMPARE(fed.figures->igPeakMa, 0.0);
}

// velmor-cli design --rs --rg: the same figures as the solve, ig_peak_ma in the JSON; the
// stages that do not take them say so.
void TestGridStage::commandLine() {
  const Circuit &c = Circuits()[1];
  const Figures f = *Solve(ModelLaw(GridTube(true)), c.stage).figures;
  auto run = [](const QStringList &args, int *status) {
    QProcess p;
    p.start(QStringLiteral(VELMOR_CLI_EXE), args);
    p.waitForFinished(60000);
    *status = p.exitCode();
    return std::pair{p.readAllStandardOutput(), p.readAllStandardError()};
  };
  int status = -1;
  const auto [out, err] = run({"--json", "design", "cathode-follower", "--model", "grid-triode:21.5,1.3,1180,84,300,0.8,6,0.9",
                               "--bplus", "300", "--bias", "150", "--rk", "22000", "--rl", "100000", "--rs", "47000",
                               "--rg", "1e6", "--vin-peak", "150"},
                              &status);
  QCOMPARE(status, 0);
  const QJsonObject j = QJsonDocument::fromJson(out).object();
  QVERIFY2(std::abs(j[QStringLiteral("ig_peak_ma")].toDouble() - f.igPeakMa) < 1e-9, out.constData());
  QVERIFY(std::abs(j[QStringLiteral("grid_shift_v")].toDouble() - f.gridShift) < 1e-9);
  QVERIFY(std::abs(j[QStringLiteral("hd")].toArray()[0].toDouble() - f.hd[0]) < 1e-12);
  const auto [out2, err2] = run({"design", "single-ended", "--model", "koren-triode:3.95,1.4,1550,65,300", "--bplus", "400",
                                 "--primary", "3000", "--rk", "800", "--bypassed", "--rs", "1000", "--vin-peak", "10"},
                                &status);
  QCOMPARE(status, 2);
  QVERIFY2(err2.contains("single-ended does not take --rs"), err2.constData());
  const auto [out3, err3] = run({"design", "common-cathode", "--model", "koren-triode:100,1.4,1060,600,300", "--bplus", "250",
                                 "--ra", "100000", "--bias", "-1.5", "--rl", "470000", "--rs", "-5", "--vin-peak", "1"},
                                &status);
  QCOMPARE(status, 4);
  QVERIFY2(err3.contains("The source resistance must not be negative"), err3.constData());
}

QTEST_MAIN(TestGridStage)
#include "tst_gridstage.moc"
