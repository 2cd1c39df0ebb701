// SPDX-License-Identifier: GPL-3.0-or-later
// The internal resistance read off the fitted dV/dIa of a measured 12AX7 anode family agrees
// with the simulated tube's own slope.
#include "RunRig.h"
#include "plot/FitBlock.h"
#include "velmorsim/TubeModel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

class TestFitRa : public QObject {
  Q_OBJECT
private slots:
  void internalResistance();
};

void TestFitRa::internalResistance() {
  RunRig rig;
  Form1 &w = rig.f();
  w.cboMeasType->setCurrentIndex(2);
  TypeAndEnter(w.txtMeasStop, QStringLiteral("300"));
  TypeAndEnter(w.txtVar2, QStringLiteral("-0.5 -1 -1.5 -2 -2.5 -3"));
  rig.heaterOn();
  w.cmdMeasStart_Click();
  QCOMPARE(w.session().intMeasStat, int16_t(4));
  QCOMPARE(rig.measuredRows(), 6 * 31);

  // Y2 shows dV/dIa on a fixed 0..200 kohm scale, fitted at degree 5.
  w.txtTitle->setText(QStringLiteral("12AX7: Ia and fitted dV/dIa"));
  w.optTitleTop->click();
  TypeAndEnter(w.txtDegree, QStringLiteral("5"));
  w.cboY2Scale->setCurrentIndex(1);
  w.cboY2Scale->activated(1);
  w.txtY2major->setText(QStringLiteral("4"));
  TypeAndEnter(w.txtY2max, QStringLiteral("200"));
  w.cboY2Var->setCurrentIndex(5);
  w.cboY2Var->activated(5);
  QVERIFY(rig.ui().warnings().isEmpty());

  // Curve 4 is -2 V; X runs 0..300 V in Track mode, so fit point i lies at 3 i volts.
  const auto &m = w.session().dblMeasMatrix;
  const size_t first = kFitBlock + 3 * kFitPointsPerCurve;
  QCOMPARE(m[first][0], 4.0);
  const size_t at249 = first + 83;
  QCOMPARE(m[at249][6], 249.0);
  const double ra = m[at249][3] + (m[at249 + 1][3] - m[at249][3]) / 3; // at 250 V

  const auto &tube = velmorsim::tubeParams(velmorsim::Tube::T12AX7);
  const double h = 0.5;
  const double simRa = 2 * h / (velmorsim::triodeCurrent(tube, 250 + h, -2) - velmorsim::triodeCurrent(tube, 250 - h, -2));
  qInfo("ra at 250 V / -2 V: fitted %.2f kohm, simulator %.2f kohm", ra, simRa);
  QVERIFY2(std::fabs(ra - simRa) <= 0.15 * simRa, qPrintable(QStringLiteral("%1 vs %2").arg(ra).arg(simRa)));

  SaveScreenshot(&w, QStringLiteral("e2e-12ax7-fitted-dvdia"));
}

QTEST_MAIN(TestFitRa)
#include "tst_fitra.moc"
