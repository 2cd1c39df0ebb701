// SPDX-License-Identifier: GPL-3.0-or-later
// The stage designer's core: laws whose answers are known by hand (a linear tube, a square
// law), the stages built on a fitted 12AX7 and EL84, the values that make no stage, and the
// measured family as a law.
#include "design/Family.h"
#include "design/Stage.h"
#include "model/Koren.h"

#include <QTest>
#include <cmath>

using namespace design;

namespace {

// Constant mu and ra: a linear amplifier while it conducts.
class LinearLaw : public TubeLaw {
public:
  LinearLaw(double mu, double ra) : m_mu(mu), m_ra(ra) {}
  bool pentode() const override { return false; }
  double ia(double vak, double vgk, double) const override { return std::max(0.0, (m_mu * vgk + vak) / m_ra); }

private:
  double m_mu, m_ra;
};

// Ia = k (Vgk + v0)^2, whatever the anode: its only harmonic is the second.
class SquareLaw : public TubeLaw {
public:
  SquareLaw(double k, double v0) : m_k(k), m_v0(v0) {}
  bool pentode() const override { return false; }
  double ia(double vak, double vgk, double) const override {
    const double x = vgk + m_v0;
    return vak > 0 && x > 0 ? m_k * x * x : 0.0;
  }

private:
  double m_k, m_v0;
};

model::TubeModel Tube(model::Kind kind, const model::KorenParams &p) {
  model::TubeModel t;
  t.kind = kind;
  t.params = p;
  return t;
}
const model::KorenParams k12AX7{100, 1.4, 1060, 600, 300, 0};
const model::KorenParams kEL84{19, 1.35, 600, 200, 24, 4500};

Stage CommonCathode(double bplus, double ra, double rk, bool bypassed, double rl, double vin) {
  Stage s;
  s.kind = StageKind::CommonCathode;
  s.bplus = bplus;
  s.ra = ra;
  s.rk = rk;
  s.bypassed = bypassed;
  s.rl = rl;
  s.vinPeak = vin;
  return s;
}

} // namespace

class TestStage : public QObject {
  Q_OBJECT
private slots:
  void linearLawGivesTheTextbookGain_data();
  void linearLawGivesTheTextbookGain();
  void squareLawGivesOnlySecondHarmonic();
  void pushPullCancelsEvenHarmonics();
  void badValuesAreNamed_data();
  void badValuesAreNamed();
  void levelDrivingTheGridPositiveIsReported();
  void headroomEndsAtGridCurrentOrCutOff();
  void followerGainBelowOne();
  void familyLawFollowsTheModelInside();
  void familyLawRefusesOutside();
};

void TestStage::linearLawGivesTheTextbookGain_data() {
  QTest::addColumn<double>("rk");
  QTest::addColumn<bool>("bypassed");
  QTest::addColumn<double>("rl");
  QTest::newRow("unbypassed Rk, no load") << 1500.0 << false << 0.0;
  QTest::newRow("unbypassed Rk, loaded") << 1500.0 << false << 470e3;
  QTest::newRow("bypassed Rk") << 1500.0 << true << 220e3;
}

void TestStage::linearLawGivesTheTextbookGain() {
  QFETCH(double, rk);
  QFETCH(bool, bypassed);
  QFETCH(double, rl);
  const double mu = 50, ra = 40e3, Ra = 100e3;
  const LinearLaw law(mu, ra);
  Stage s = CommonCathode(300, Ra, rk, bypassed, rl, 0.5);
  if (rl == 0) s.rl.reset();
  const Outcome o = Solve(law, s);
  QVERIFY2(o.figures, qPrintable(o.error));
  const Figures &f = *o.figures;
  const double R = rl > 0 ? Ra * rl / (Ra + rl) : Ra, zk = bypassed ? 0 : rk;
  const double expected = mu * R / (R + ra + (mu + 1) * zk);
  QVERIFY2(std::abs(f.gainSmall - expected) < 1e-6 * expected, qPrintable(QString::number(f.gainSmall)));
  QVERIFY(std::abs(f.gain - expected) < 1e-6 * expected);
  QVERIFY(f.invert);
  QVERIFY(f.thd < 1e-9);
  // Operating point by hand: Ia = (B+ + mu Vgk)/ra - Va/ra with Vgk = -Ia Rk, Va = B+ - Ia (Ra + Rk).
  const double ia = 300 / (ra + Ra + (mu + 1) * rk);
  QVERIFY(std::abs(f.iaMa - 1000 * ia) < 1e-9);
  QVERIFY(std::abs(f.va - (300 - ia * Ra)) < 1e-6);
  QVERIFY(std::abs(f.vk - ia * rk) < 1e-9);
  // Output impedance: Ra parallel with ra + (mu + 1) Zk.
  const double rp = ra + (mu + 1) * zk;
  QVERIFY(std::abs(f.zout - Ra * rp / (Ra + rp)) < 1e-3 * f.zout);
}

void TestStage::squareLawGivesOnlySecondHarmonic() {
  // Fixed bias -2 V, cut-off at -5 V: Ia = k (3 + vin)^2, so HD2 = A / (4 * 3) exactly.
  const SquareLaw law(1e-3 / 9, 5);
  Stage s;
  s.kind = StageKind::SingleEnded;
  s.bplus = 300;
  s.primary = 5000;
  s.bias = -2;
  for (double a : {0.3, 1.0, 2.5}) {
    s.vinPeak = a;
    const Outcome o = Solve(law, s);
    QVERIFY2(o.figures, qPrintable(o.error));
    const Figures &f = *o.figures;
    QVERIFY2(std::abs(f.hd[0] - a / 12) < 1e-9, qPrintable(QString::number(f.hd[0])));
    for (int k = 1; k < 4; ++k) QVERIFY(f.hd[size_t(k)] < 1e-9);
    QVERIFY(std::abs(f.thd - a / 12) < 1e-9);
    // Fundamental: Z k 2 (3) A; its power in the primary.
    const double fund = 5000 * 1e-3 / 9 * 6 * a;
    QVERIFY(std::abs(f.voutPeak - fund) < 1e-9 * fund);
    QVERIFY(std::abs(*f.poutW - fund * fund / 10000) < 1e-9);
    QCOMPARE(f.gridPositive, a > 2); // the bias is -2 V
  }
}

void TestStage::pushPullCancelsEvenHarmonics() {
  const ModelLaw law(Tube(model::Kind::Pentode, kEL84));
  Stage s;
  s.kind = StageKind::PushPull;
  s.bplus = 300;
  s.raa = 8000;
  s.vs = 300;
  s.bias = -12;
  s.vinPeak = 8;
  const Outcome o = Solve(law, s);
  QVERIFY2(o.figures, qPrintable(o.error));
  QVERIFY(o.figures->hd[0] < 1e-9 && o.figures->hd[2] < 1e-9);
  QVERIFY(o.figures->hd[1] > 1e-4);
  QVERIFY(*o.figures->poutW > 1);
}

void TestStage::badValuesAreNamed_data() {
  QTest::addColumn<int>("which");
  QTest::addColumn<QString>("message");
  QTest::newRow("B+ 0") << 0 << "B+ must be above 0 V (it is 0 V)";
  QTest::newRow("Ra 0") << 1 << "Ra must be greater than 0 (it is 0)";
  QTest::newRow("Rk negative") << 2 << "Rk must be greater than 0 (it is -1500)";
  QTest::newRow("Rl 0") << 3 << "Rl must be greater than 0 (it is 0)";
  QTest::newRow("cut off") << 4 << "No operating point: the tube is cut off (Vgk -30.0 V, Va 250.0 V)";
  QTest::newRow("grid positive at rest") << 5 << "No operating point: the grid is 1.00 V above the cathode at rest";
  QTest::newRow("no level") << 6 << "The input level must be above 0 V (it is 0 V)";
  QTest::newRow("pentode below the knee") << 7 << "B+ 40.0 V is below the knee";
  QTest::newRow("pentode without Vs") << 8 << "A pentode needs the screen voltage Vs";
  QTest::newRow("push-pull, Rk not bypassed") << 9 << "The push-pull stage needs its shared cathode resistor bypassed";
}

void TestStage::badValuesAreNamed() {
  QFETCH(int, which);
  QFETCH(QString, message);
  const ModelLaw triode(Tube(model::Kind::Triode, k12AX7)), pentode(Tube(model::Kind::Pentode, kEL84));
  Stage s = CommonCathode(250, 100e3, 1500, true, 470e3, 0.1);
  const TubeLaw *law = &triode;
  switch (which) {
  case 0: s.bplus = 0; break;
  case 1: s.ra = 0; break;
  case 2: s.rk = -1500; break;
  case 3: s.rl = 0; break;
  case 4: s.rk.reset(), s.bias = -30; break;
  case 5: s.rk.reset(), s.bias = 1; break;
  case 6: s.vinPeak = 0; break;
  case 7:
    s.kind = StageKind::SingleEnded, s.primary = 5000, s.rk = 150, s.bplus = 40, s.vs = 250, law = &pentode;
    break;
  case 8: law = &pentode; break;
  case 9: s.kind = StageKind::PushPull, s.raa = 8000, s.bypassed = false; break;
  }
  const Outcome o = Solve(*law, s);
  QVERIFY(!o.figures);
  QVERIFY2(o.error.startsWith(message), qPrintable(o.error));
}

void TestStage::levelDrivingTheGridPositiveIsReported() {
  const ModelLaw law(Tube(model::Kind::Triode, k12AX7));
  Stage s = CommonCathode(250, 100e3, 1500, true, 470e3, 0.5);
  const Outcome small = Solve(law, s);
  QVERIFY(small.figures && !small.figures->gridPositive);
  s.vinPeak = 3;
  const Outcome big = Solve(law, s);
  QVERIFY2(big.figures, qPrintable(big.error));
  const Figures &f = *big.figures;
  QVERIFY(f.gridPositive);
  // Not clipped: the grid goes as far above the cathode as the sine takes it.
  QVERIFY(std::abs(f.vgkMax - (3 + f.vgk)) < 1e-9);
  QVERIFY(f.vinMax < 3);
}

void TestStage::headroomEndsAtGridCurrentOrCutOff() {
  const ModelLaw law(Tube(model::Kind::Triode, k12AX7));
  // Bypassed: the cathode stands still, so the grid reaches it after exactly Vk.
  const Outcome o = Solve(law, CommonCathode(250, 100e3, 1500, true, 470e3, 0.1));
  QVERIFY(o.figures);
  QVERIFY(std::abs(o.figures->vinMax - o.figures->vk) < 1e-9);
  QVERIFY(o.figures->swingMax > 50 && o.figures->swingMax < 200);
  // Biased hot (little current): cut-off comes first, before the grid reaches the cathode.
  Stage cold = CommonCathode(250, 100e3, 1500, true, 470e3, 0.1);
  cold.rk = 8000;
  const Outcome c = Solve(law, cold);
  QVERIFY(c.figures);
  QVERIFY(c.figures->vinMax < c.figures->vk);
  QVERIFY(c.figures->swingMax > 0);
}

void TestStage::followerGainBelowOne() {
  const ModelLaw law(Tube(model::Kind::Triode, k12AX7));
  Stage s;
  s.kind = StageKind::CathodeFollower;
  s.bplus = 250;
  s.bias = 100;
  s.rk = 100e3;
  s.rl = 1e6;
  s.vinPeak = 5;
  const Outcome o = Solve(law, s);
  QVERIFY2(o.figures, qPrintable(o.error));
  const Figures &f = *o.figures;
  QVERIFY(f.gainSmall > 0.9 && f.gainSmall < 1);
  QVERIFY(!f.invert);
  QVERIFY(f.vk > 100 && f.vgk < 0);
  QVERIFY(f.zout > 100 && f.zout < 2000); // about 1 / gm
  QVERIFY(!f.poutW);
}

namespace {
// The 12AX7 model sampled like a measured family: curves at Vg 0 .. -4 V, Va 0 .. 300 V.
std::vector<model::ModelPoint> SampledFamily(const model::TubeModel &t) {
  std::vector<model::ModelPoint> pts;
  for (int k = 0; k <= 8; ++k)
    for (int i = 0; i <= 60; ++i) {
      model::ModelPoint p;
      p.curve = k + 1;
      p.vg = -0.5 * k;
      p.va = 5.0 * i;
      p.ia = model::ModelIa(t, p.va, 0, p.vg);
      pts.push_back(p);
    }
  return pts;
}
} // namespace

void TestStage::familyLawFollowsTheModelInside() {
  const model::TubeModel t = Tube(model::Kind::Triode, k12AX7);
  QString why;
  const auto family = FamilyLaw::FromPoints(SampledFamily(t), &why);
  QVERIFY2(family, qPrintable(why));
  const ModelLaw law(t);
  const Stage s = CommonCathode(250, 100e3, 1500, true, 470e3, 0.5);
  const Outcome a = Solve(law, s), b = Solve(*family, s);
  QVERIFY2(a.figures && b.figures, qPrintable(a.error + b.error));
  QVERIFY(std::abs(a.figures->iaMa - b.figures->iaMa) < 0.005 * a.figures->iaMa);
  QVERIFY(std::abs(a.figures->va - b.figures->va) < 0.005 * a.figures->va);
  QVERIFY(std::abs(a.figures->gain - b.figures->gain) < 0.01 * a.figures->gain);
  QVERIFY(std::abs(a.figures->hd[0] - b.figures->hd[0]) < 0.1 * a.figures->hd[0]);
}

void TestStage::familyLawRefusesOutside() {
  QString why;
  const auto family = FamilyLaw::FromPoints(SampledFamily(Tube(model::Kind::Triode, k12AX7)), &why);
  QVERIFY(family);
  // 6 V peak swings the grid below the lowest curve (-4 V).
  const Outcome o = Solve(*family, CommonCathode(250, 100e3, 1500, true, 470e3, 6));
  QVERIFY(!o.figures);
  QVERIFY2(o.error.startsWith(QStringLiteral("The stage leaves the measured curves")), qPrintable(o.error));
  // Not an anode family: the grid changes along a curve.
  std::vector<model::ModelPoint> transfer;
  for (int i = 0; i < 10; ++i) transfer.push_back({100, 0, -0.3 * i, 1, 0, 1});
  QVERIFY(!FamilyLaw::FromPoints(transfer, &why));
  QVERIFY(why.contains(QStringLiteral("not an anode family")));
}

QTEST_MAIN(TestStage)
#include "tst_stage.moc"
