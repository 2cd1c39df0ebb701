// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's status bar follows the instrument over a pty served by velmor-sim: the port
// and its device, the answer to a ping with the supply, the heater through its ramp, the points
// of a run, and a fault that leaves nothing connected.
#include "Fixture.h"
#include "RealTime.h"
#include "gui/FrmCom.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {
// Each text a label showed, in order, without repeats.
struct Seen {
  QStringList texts;
  void note(const QLabel *l) {
    if (texts.isEmpty() || texts.back() != l->text()) texts << l->text();
  }
};
} // namespace

class TestStatusBar : public QObject {
  Q_OBJECT
private slots:
  void followsTheInstrument();
};

void TestStatusBar::followsTheInstrument() {
  QTemporaryDir dir;
  const QString oldCwd = QDir::currentPath();
  QDir::setCurrent(dir.path());
  struct Back {
    QString d;
    ~Back() { QDir::setCurrent(d); }
  } back{oldCwd};

  auto sim = std::make_unique<SimProcess>();
  QVERIFY2(sim->start({"--dir", dir.path(), "--port", "1", "--tube", "12AX7", "--wiring", "triode",
                       "--heater-tau", "0", "--supply", "18.66"}),
           qPrintable(sim->errorOutput()));

  ScriptedUi ui; // the real port over the pty; the fake clock only shortens the heater ramp
  Form1 f;
  QCOMPARE(f.sbrStatus->objectName(), QStringLiteral("sbrStatus"));
  QCOMPARE(f.lblStatusPort->parent(), f.sbrStatus);
  QCOMPARE(f.lblStatusPort->text(), QStringLiteral("Com Port 1: %1 (closed)").arg(dir.filePath(QStringLiteral("com1"))));
  QCOMPARE(f.lblStatusInstrument->text(), QStringLiteral("not connected"));
  QCOMPARE(f.lblStatusHeater->text(), QStringLiteral("Heater off"));

  // A ping from the debug window.
  f.cmdDebugCom->click();
  f.frmCom()->cmdPing->click();
  QCOMPARE(f.lblStatusInstrument->text(), QStringLiteral("answered, supply 18.66 V"));
  QCOMPARE(f.lblStatusPort->text(), QStringLiteral("Com Port 1: %1").arg(dir.filePath(QStringLiteral("com1"))));

  // The ramp, step by step, then a run of 3 curves of 3 points.
  f.cboMeasType->setCurrentIndex(2);
  TypeAndEnter(f.txtVar2, QStringLiteral("-1 -2 -3"));
  TypeAndEnter(f.txtMeasNintv, QStringLiteral("2"));
  ui.clear();
  Seen heater, progress;
  ui.onPump = [&](double) {
    heater.note(f.lblStatusHeater);
    progress.note(f.lblPointProgress);
  };
  f.cmdMeasStart_Click();
  QVERIFY2(ui.boxes.empty(), qPrintable(ui.texts().join(QLatin1Char('\n'))));
  heater.note(f.lblStatusHeater);
  QStringList ramp;
  for (int p = 10; p < 100; p += 10) ramp << QStringLiteral("Heater %1 %").arg(p);
  ramp.prepend(QStringLiteral("Heater off"));
  ramp << QStringLiteral("Heater on, 6.3 V");
  QCOMPARE(heater.texts, ramp);

  f.cmdMeasStart_Click();
  QVERIFY2(ui.boxes.empty(), qPrintable(ui.texts().join(QLatin1Char('\n'))));
  QCOMPARE(f.lblPointProgress->parent(), f.sbrStatus);
  for (const char *point : {"Point 1 of 9, ", "Point 8 of 9, "})
    QVERIFY2(std::any_of(progress.texts.begin(), progress.texts.end(),
                         [&](const QString &t) { return t.startsWith(QLatin1String(point)) && t.endsWith(QLatin1String(" left")); }),
             qPrintable(progress.texts.join(QLatin1Char('|'))));
  QCOMPARE(f.lblStatusHeater->text(), QStringLiteral("Heater on, 6.3 V"));
  QCOMPARE(f.lblStatusInstrument->text(), QStringLiteral("answered, supply 18.66 V"));
  QCOMPARE(f.lblPointProgress->text(), QString()); // the run is over

  // The instrument goes away: the next command fails, the port closes, nothing is connected.
  sim.reset();
  f.cmdMeasStart_Click();
  QVERIFY(!ui.boxes.empty());
  QCOMPARE(f.session().intMeasStat, int16_t(0));
  QCOMPARE(f.lblStatusInstrument->text(), QStringLiteral("not connected"));
  QCOMPARE(f.lblStatusHeater->text(), QStringLiteral("Heater off"));
  QVERIFY(f.lblStatusPort->text().endsWith(QLatin1String("(closed)")));
  SaveScreenshot(&f, QStringLiteral("main-window-after-a-fault"));
}

QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
