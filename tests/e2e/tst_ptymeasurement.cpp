// SPDX-License-Identifier: GPL-3.0-or-later
// A whole measurement through the real serial-port adapter, over a pty served by velmor-sim,
// on the real clock: the exact commands the instrument received, and currents that agree with
// the tube model within what the instrument can resolve.
#include "Fixture.h"
#include "RealTime.h"
#include "velmorsim/Instrument.h"
#include "velmorsim/TubeModel.h"
#include "gui/FrmCom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {
QString Hex4(int n) { return QStringLiteral("%1").arg(n & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper(); }

// The documented conversions of a point's voltages into the command's counts.
QString PointCommand(const char *code, double va, double vs, double vg, double vf, double vsup) {
  const double k = 6800.0 / 476800.0 * 1024.0 / 5.0;
  return QString::fromLatin1(code) + Hex4(int(std::floor(k * (va + vsup)))) +
         Hex4(int(std::floor(k * (vs + vsup)))) + Hex4(int(std::floor(vg * -1023.0 / 50.0 + 0.00001))) +
         Hex4(int(std::floor(vf * vf * 1024.0 / (vsup * vsup))));
}

// Smallest step of the anode current reading on the range the instrument picks for `ma`.
double CurrentStep(double ma) {
  int gain = 0;
  for (int g = 7; g >= 0; --g)
    if (ma / 1000.0 * 17.8 * velmorsim::kGain[size_t(g)] * 1024.0 / 5.0 <= 1023.0) {
      gain = g;
      break;
    }
  return 5.0 / 1024.0 * 1000.0 / 17.8 / velmorsim::kGain[size_t(gain)];
}
} // namespace

class TestPtyMeasurement : public QObject {
  Q_OBJECT
private slots:
  void triodeFamilyOverAPty();
};

void TestPtyMeasurement::triodeFamilyOverAPty() {
  QTemporaryDir dir;
  const QString oldCwd = QDir::currentPath();
  QDir::setCurrent(dir.path());
  struct Back {
    QString d;
    ~Back() { QDir::setCurrent(d); }
  } back{oldCwd};
  const QString log = dir.filePath(QStringLiteral("sim.log"));

  SimProcess sim;
  QVERIFY2(sim.start({"--dir", dir.path(), "--port", "1", "--tube", "12AX7", "--wiring", "triode",
                      "--heater-tau", "0", "--log", log}),
           qPrintable(sim.errorOutput()));
  QCOMPARE(sim.link(), dir.filePath(QStringLiteral("com1")));

  {
    RealTimeUi ui;
    Form1 f; // the real serial port, "Com Port 1" = the link com1 here
    f.cboMeasType->setCurrentIndex(2); // I (Va , Vg) with Vs, Vh constant
    TypeAndEnter(f.txtVar2, QStringLiteral("-1 -2 -3"));
    TypeAndEnter(f.txtMeasNintv, QStringLiteral("10"));
    ui.clear(); // the new calibration file's notice

    QElapsedTimer wall;
    wall.start();
    f.cmdMeasStart_Click(); // heater on: ping and a ten-second ramp
    const double rampSeconds = wall.elapsed() / 1000.0;
    QCOMPARE(f.session().intMeasStat, int16_t(4));
    QVERIFY2(rampSeconds > 9.0 && rampSeconds < 15.0, qPrintable(QString::number(rampSeconds)));
    f.cmdMeasStart_Click(); // measure
    QCOMPARE(f.session().intMeasStat, int16_t(4));
    QVERIFY2(ui.boxes.empty(), qPrintable(ui.texts().join(" | ")));
    SaveScreenshot(&f, QStringLiteral("e2e-pty-triode-family"));

    // what the instrument received
    QFile lf(log);
    QVERIFY(lf.open(QIODevice::ReadOnly));
    const QStringList got = QString::fromLatin1(lf.readAll()).split('\n', Qt::SkipEmptyParts);
    const double vsup = f.session().dblVsup;
    QVERIFY(std::abs(vsup - 18.66) < 0.01);
    QStringList want{"00000000008F400808", "500000000000000000"};
    for (int p = 10; p <= 100; p += 10) {
      const double vh = 6.3 * p / 100.0;
      // the heater ramp is built on the supply voltage the ping reported
      want << QStringLiteral("40000000000000") + Hex4(int(std::floor(vh * vh * 1024.0 / (vsup * vsup))));
    }
    want << QStringLiteral("00000000008F400808");
    for (double vg : {-1.0, -2.0, -3.0})
      for (int j = 0; j <= 10; ++j)
        want << PointCommand("10", 2 + j * 19.8, 200, vg, 6.3, vsup);
    want << QStringLiteral("300000000000000000");
    QCOMPARE(got, want);

    // what came back: each anode current as the tube model gives it at the grid voltage the
    // instrument applied (its own steps of 50/1023 V) and the anode voltage it measured
    const auto &tube = velmorsim::tubeParams(velmorsim::Tube::T12AX7);
    int row = 0;
    double worst = 0;
    for (int c = 0; c < 3; ++c) {
      for (int j = 0; j <= 10; ++j, ++row) {
        const auto &r = f.session().dblMeasMatrix[size_t(row)];
        QCOMPARE(r[0], double(c + 1));
        const int gridCount = got[13 + row].mid(10, 4).toInt(nullptr, 16);
        const double vg = -gridCount * 50.0 / 1023.0;
        const double va = r[6];
        const double expect = velmorsim::triodeCurrent(tube, va, vg);
        const double slope = std::abs(velmorsim::triodeCurrent(tube, va + 0.35, vg) - expect);
        const double tol = CurrentStep(expect * 1.05 + 1e-6) + slope + 1e-6;
        worst = std::max(worst, std::abs(r[1] - expect) / tol);
        QVERIFY2(std::abs(r[1] - expect) <= tol,
                 qPrintable(QStringLiteral("row %1: Va %2 Vg %3: measured %4 mA, model %5 mA, tol %6")
                                .arg(row).arg(va).arg(vg).arg(r[1]).arg(expect).arg(tol)));
        // the measured anode voltage lies near the set-point less the drops
        QVERIFY(std::abs(va - (2 + j * 19.8)) < 3.0);
      }
    }
    QCOMPARE(f.session().dblMeasMatrix[size_t(row)][0], 0.0);
    qInfo("largest current deviation: %.0f %% of the allowed one", 100 * worst);
  }
}

QTEST_MAIN(TestPtyMeasurement)
#include "tst_ptymeasurement.moc"
