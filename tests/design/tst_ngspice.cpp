// SPDX-License-Identifier: GPL-3.0-or-later
// The stage designer against ngspice: for a table of circuits of each stage kind, built on the
// SPICE file Velmor writes for the model, ngspice's operating point and its Fourier analysis
// of a transient agree with the designer's figures.
#include "design/Stage.h"
#include "model/SpiceModel.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <map>

using namespace design;

namespace {

struct Circuit {
  const char *name;
  model::Kind kind;
  model::KorenParams params;
  Stage stage;
};

const model::KorenParams k12AX7{100, 1.4, 1060, 600, 300, 0};
const model::KorenParams k12AU7{21.5, 1.3, 1180, 84, 300, 0};
const model::KorenParams k300B{3.95, 1.4, 1550, 65, 300, 0};
const model::KorenParams k6SN7{20, 1.4, 1730, 300, 300, 0};
const model::KorenParams k12AX7CH{100, 1.4, 1060, 600, 300, 0, 40, 0.4};
const model::KorenParams kEL84{19, 1.35, 600, 200, 24, 4500};
const model::KorenParams kEL34{11, 1.35, 650, 60, 24, 4200};

Stage Make(StageKind kind, double bplus, double vin, std::initializer_list<std::pair<const char *, double>> values,
           bool bypassed = false) {
  Stage s;
  s.kind = kind;
  s.bplus = bplus;
  s.vinPeak = vin;
  s.bypassed = bypassed;
  for (auto [k, v] : values) {
    const std::string key = k;
    std::optional<double> *slot = key == "ra"        ? &s.ra
                                  : key == "rk"      ? &s.rk
                                  : key == "rl"      ? &s.rl
                                  : key == "primary" ? &s.primary
                                  : key == "dc"      ? &s.primaryDc
                                  : key == "raa"     ? &s.raa
                                  : key == "bias"    ? &s.bias
                                                     : &s.vs;
    *slot = v;
  }
  return s;
}

using K = StageKind;
const model::Kind T = model::Kind::Triode, P = model::Kind::Pentode, CH = model::Kind::CohenHelieTriode;

const std::vector<Circuit> &Circuits() {
  static const std::vector<Circuit> c = {
      {"CC 12AX7 Rk bypassed", T, k12AX7, Make(K::CommonCathode, 250, 0.5, {{"ra", 100e3}, {"rk", 1500}, {"rl", 470e3}}, true)},
      {"CC 12AX7 Rk unbypassed", T, k12AX7, Make(K::CommonCathode, 250, 1.0, {{"ra", 100e3}, {"rk", 1500}, {"rl", 470e3}})},
      {"CC 12AX7 fixed bias", T, k12AX7, Make(K::CommonCathode, 300, 1.0, {{"ra", 220e3}, {"bias", -1.5}, {"rl", 1e6}})},
      {"CC 12AX7 Cohen-Helie", CH, k12AX7CH, Make(K::CommonCathode, 250, 1.0, {{"ra", 100e3}, {"rk", 1500}, {"rl", 470e3}}, true)},
      {"CC EL84 pentode", P, kEL84, Make(K::CommonCathode, 300, 0.5, {{"ra", 22e3}, {"rk", 680}, {"rl", 220e3}, {"vs", 150}}, true)},
      {"CC EL84 pentode unbypassed", P, kEL84, Make(K::CommonCathode, 300, 1.0, {{"ra", 22e3}, {"rk", 680}, {"rl", 220e3}, {"vs", 150}})},
      {"CF 12AX7", T, k12AX7, Make(K::CathodeFollower, 250, 5, {{"bias", 100}, {"rk", 100e3}, {"rl", 1e6}})},
      {"CF 12AU7", T, k12AU7, Make(K::CathodeFollower, 300, 20, {{"bias", 120}, {"rk", 22e3}, {"rl", 100e3}})},
      {"SE EL84 Rk bypassed", P, kEL84, Make(K::SingleEnded, 300, 5, {{"primary", 5200}, {"rk", 150}, {"vs", 250}}, true)},
      {"SE EL84 fixed bias, primary 200 ohm", P, kEL84, Make(K::SingleEnded, 300, 6, {{"primary", 5000}, {"dc", 200}, {"bias", -8}, {"vs", 250}})},
      {"SE 300B Rk bypassed", T, k300B, Make(K::SingleEnded, 400, 40, {{"primary", 3000}, {"rk", 800}}, true)},
      {"PP EL84 class AB fixed bias", P, kEL84, Make(K::PushPull, 300, 10, {{"raa", 8000}, {"bias", -12}, {"vs", 300}})},
      {"PP EL34 shared Rk", P, kEL34, Make(K::PushPull, 400, 15, {{"raa", 6600}, {"rk", 200}, {"vs", 400}}, true)},
      {"PP 6SN7 class A", T, k6SN7, Make(K::PushPull, 250, 5, {{"raa", 20e3}, {"bias", -8}})},
  };
  return c;
}

struct Spice {
  bool ok = false;
  QByteArray log;
  std::map<QString, double> values;  // "v(a)" and the like from the operating point
  std::vector<double> harmonics;     // magnitudes 0..9 of the Fourier analysis
};

QString N(double v) { return QString::number(v, 'g', 12); }

// The operating point the simulator found: anode and cathode to ground, anode current.
struct Op {
  double va = 0, vk = 0, ia = 0;
};

// The circuit as a netlist: the tube from the model's SPICE file. Without `op`, the DC circuit
// and its operating point (capacitors open, the primary a short but for its DC resistance).
// With it, the circuit the signal sees, and a transient and its Fourier analysis: ideal
// capacitors and transformers hold the operating point's voltages and currents, so they
// are sources at the simulator's own operating point (a capacitor to a load is the load
// returned to that voltage, a bypass capacitor holds the cathode, the single-ended primary
// carries its resting current and the load's share of the rest); the push-pull's ideal
// centre-tapped transformer is a pair of controlled sources.
QStringList Netlist(const Circuit &c, const Op *op) {
  const Stage &s = c.stage;
  const bool pen = c.kind == model::Kind::Pentode;
  QStringList n{QStringLiteral("* stage"), QStringLiteral(".include tube.inc"),
                QStringLiteral("VB bp 0 DC %1").arg(N(s.bplus)),
                QStringLiteral("VIN gin 0 DC 0 SIN(0 %1 1k)").arg(N(s.vinPeak)),
                QStringLiteral("VBIAS g gin DC %1").arg(N(s.bias.value_or(0)))};
  if (pen) n << QStringLiteral("VS s 0 DC %1").arg(N(*s.vs));
  auto tube = [&](const QString &x, const QString &a, const QString &g, const QString &k) {
    return pen ? QStringLiteral("%1 %2 s %3 %4 TUBE").arg(x, a, g, k) : QStringLiteral("%1 %2 %3 %4 TUBE").arg(x, a, g, k);
  };
  const QString k = s.rk ? QStringLiteral("k") : QStringLiteral("0");
  if (s.rk) {
    if (op && s.bypassed) n << QStringLiteral("VK k 0 DC %1").arg(N(op->vk));
    else n << QStringLiteral("RK k 0 %1").arg(N(*s.rk));
  }
  switch (s.kind) {
  case K::CommonCathode:
    n << QStringLiteral("RA bp a %1").arg(N(*s.ra)) << QStringLiteral("VMA a ta DC 0") << tube("X1", "ta", "g", k);
    if (op) n << QStringLiteral("RL a ref %1").arg(N(*s.rl)) << QStringLiteral("VREF ref 0 DC %1").arg(N(op->va));
    break;
  case K::CathodeFollower:
    n << QStringLiteral("VMA bp ta DC 0") << tube("X1", "ta", "g", k);
    if (op) n << QStringLiteral("RL k ref %1").arg(N(*s.rl)) << QStringLiteral("VREF ref 0 DC %1").arg(N(op->vk));
    break;
  case K::SingleEnded:
    if (op)
      n << QStringLiteral("IP bp a DC %1").arg(N(op->ia)) << QStringLiteral("RZ a ref %1").arg(N(*s.primary))
        << QStringLiteral("VREF ref 0 DC %1").arg(N(op->va));
    else
      n << QStringLiteral("RDC bp a %1").arg(N(s.primaryDc.value_or(0) > 0 ? *s.primaryDc : 1e-6));
    n << QStringLiteral("VMA a ta DC 0") << tube("X1", "ta", "g", k);
    break;
  case K::PushPull:
    n << QStringLiteral("EG2 g2in 0 gin 0 -1") << QStringLiteral("VBIAS2 g2 g2in DC %1").arg(N(s.bias.value_or(0)))
      << QStringLiteral("E1 bp a sec 0 1") << QStringLiteral("E2 a2 bp sec 0 1")
      << QStringLiteral("VMA a ta DC 0") << QStringLiteral("VMB a2 tb DC 0")
      << QStringLiteral("F1 0 sec VMA 1") << QStringLiteral("F2 sec 0 VMB 1")
      << QStringLiteral("RS sec 0 %1").arg(N(*s.raa / 4)) << tube("X1", "ta", "g", k) << tube("X2", "tb", "g2", k);
    break;
  }
  // The output: the anode, the cathode for the follower, anode 2 less anode 1 for push-pull.
  const QString out = s.kind == K::CathodeFollower ? QStringLiteral("v(k)")
                      : s.kind == K::PushPull      ? QStringLiteral("v(a2)-v(a)")
                                                   : QStringLiteral("v(a)");
  n << QStringLiteral(".options reltol=1e-7 abstol=1e-15 vntol=1e-9") << QStringLiteral(".control");
  if (!op)
    n << QStringLiteral("op") << QStringLiteral("print v(%1) %2 i(vma)").arg(s.kind == K::CathodeFollower ? "bp" : "a", s.rk ? "v(k)" : "");
  else
    n << QStringLiteral("set fourgridsize=4096") << QStringLiteral("tran 0.25u 2m 0 0.25u")
      << QStringLiteral("let out = %1").arg(out) << QStringLiteral("fourier 1k out");
  n << QStringLiteral("quit 0") << QStringLiteral(".endc") << QStringLiteral(".end");
  return n;
}

Spice Run(const QString &ngspice, const QString &dir, const QStringList &netlist) {
  Spice r;
  QFile cir(QDir(dir).filePath(QStringLiteral("stage.cir")));
  if (!cir.open(QIODevice::WriteOnly)) return r;
  cir.write(netlist.join(QLatin1Char('\n')).toLatin1() + '\n');
  cir.close();
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(ngspice, {QStringLiteral("-b"), QStringLiteral("stage.cir")});
  if (!p.waitForFinished(30000)) return r;
  r.log = p.readAllStandardOutput() + p.readAllStandardError();
  static const QRegularExpression value(QStringLiteral("^\\s*(\\S+)\\s*=\\s*(\\S+)\\s*$"));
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

} // namespace

class TestNgspice : public QObject {
  Q_OBJECT
private slots:
  void designerAgreesWithNgspice_data();
  void designerAgreesWithNgspice();
  void cleanupTestCase();

private:
  QStringList m_table;
};

void TestNgspice::designerAgreesWithNgspice_data() {
  QTest::addColumn<int>("index");
  for (size_t i = 0; i < Circuits().size(); ++i) QTest::newRow(Circuits()[i].name) << int(i);
}

void TestNgspice::designerAgreesWithNgspice() {
  QFETCH(int, index);
  const QString ngspice = QStandardPaths::findExecutable(QStringLiteral("ngspice"));
  if (ngspice.isEmpty()) QSKIP("ngspice is not installed (scripts/setup.sh installs it)");
  const Circuit &c = Circuits()[size_t(index)];
  model::TubeModel t;
  t.kind = c.kind;
  t.params = c.params;
  const Outcome o = Solve(ModelLaw(t), c.stage);
  QVERIFY2(o.figures, qPrintable(o.error));
  const Figures &f = *o.figures;

  QTemporaryDir dir;
  QFile inc(dir.filePath(QStringLiteral("tube.inc")));
  QVERIFY(inc.open(QIODevice::WriteOnly));
  inc.write(model::SpiceText(t, QStringLiteral("TUBE"), QStringLiteral("I (Va , Vg) with Vs, Vh constant"),
                             QDate(2026, 1, 1))
                .toLatin1());
  inc.close();
  const Spice dc = Run(ngspice, dir.path(), Netlist(c, nullptr));
  QVERIFY2(dc.ok && dc.values.count(QStringLiteral("i(vma)")), dc.log.constData());
  const auto value = [&](const char *name) { return dc.values.at(QLatin1String(name)); };
  const double va = value(c.stage.kind == K::CathodeFollower ? "v(bp)" : "v(a)"), ia = value("i(vma)") * 1000;
  const Op op{va, c.stage.rk ? value("v(k)") : 0.0, ia / 1000};
  const Spice s = Run(ngspice, dir.path(), Netlist(c, &op));
  QVERIFY2(s.ok && s.harmonics.size() >= 4, s.log.constData());

  struct Row {
    const char *figure;
    double velmor, spice;
    bool pass;
  };
  std::vector<Row> rows;
  auto rel = [](double a, double b, double tol) { return std::abs(a - b) <= tol * std::abs(b); };
  const double vout = s.harmonics[1];
  rows.push_back({"Va (V)", f.va, va, rel(f.va, va, 0.005)});
  if (c.stage.rk) {
    rows.push_back({"Vk (V)", f.vk, op.vk, rel(f.vk, op.vk, 0.005)});
  }
  rows.push_back({"Ia (mA)", f.iaMa, ia, rel(f.iaMa, ia, 0.005)});
  rows.push_back({"gain", f.gain, vout / c.stage.vinPeak, rel(f.gain, vout / c.stage.vinPeak, 0.01)});
  for (int k = 2; k <= 3; ++k) {
    const double mine = f.hd[size_t(k - 2)], theirs = s.harmonics[size_t(k)] / vout;
    // 5 % of the value, or 0.01 % absolute for harmonics below 0.1 %.
    const bool pass = theirs < 1e-3 ? std::abs(mine - theirs) <= 1e-4 : rel(mine, theirs, 0.05);
    rows.push_back({k == 2 ? "HD2 (%)" : "HD3 (%)", 100 * mine, 100 * theirs, pass});
  }
  if (f.poutW) {
    const double r = c.stage.kind == K::PushPull ? *c.stage.raa : *c.stage.primary;
    const double pout = vout * vout / (2 * r);
    rows.push_back({"Pout (W)", *f.poutW, pout, rel(*f.poutW, pout, 0.02)});
  }
  bool all = true;
  for (const Row &r : rows) {
    const QString line = QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                             .arg(QLatin1String(c.name), QLatin1String(r.figure), QString::number(r.velmor, 'g', 6),
                                  QString::number(r.spice, 'g', 6),
                                  // A harmonic below 0.1 % is held to an absolute bound: its difference in points.
                                  r.figure[0] == 'H' && r.spice < 0.1
                                      ? QStringLiteral("%1 points").arg(r.velmor - r.spice, 0, 'g', 2)
                                      : QStringLiteral("%1 %").arg(100 * (r.velmor - r.spice) / std::abs(r.spice), 0, 'f', 3));
    m_table << line;
    qInfo("%s%s", qPrintable(line), r.pass ? "" : "  <-- outside the tolerance");
    all = all && r.pass;
  }
  QVERIFY2(all, c.name);
}

void TestNgspice::cleanupTestCase() {
  QFile out(QStringLiteral(VELMOR_ARTIFACTS "/designer-ngspice.md"));
  if (out.open(QIODevice::WriteOnly | QIODevice::Text)) {
    out.write("| Stage | Figure | Velmor | ngspice | Difference |\n|---|---|---|---|---|\n");
    out.write(m_table.join(QLatin1Char('\n')).toUtf8() + '\n');
  }
}

QTEST_MAIN(TestNgspice)
#include "tst_ngspice.moc"
