// SPDX-License-Identifier: GPL-3.0-or-later
// The whole link on the real wiring: the main window's own serial-port adapter, a pty served by
// the velmor-sim executable through the com1 link, and the real clock. Few and short; the same
// paths run on the fake clock in tst_echolink and tst_ping.
#include "Fixture.h"
#include "RealTime.h"
#include "link/CommandStrings.h"
#include "link/EchoLink.h"
#include "gui/FrmCom.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <chrono>

namespace {
const QString kCommand = QStringLiteral("10027F027F00CC0070");

struct PtyLink {
  AppFixture app;
  RealTimeUi ui; // installed after start-up, so it sees only the test's own boxes
  SimProcess sim;
  bool started = false;
  explicit PtyLink(const QStringList &args = {}) {
    started = sim.start(QStringList{"--dir", app.dir.path(), "--port", "1", "--heater-tau", "0"} +
                        args);
  }
  Form1 &f() { return *app.form; }
  FrmCom &com() { return *app.form->frmCom(); }
};

double seconds(const std::function<void()> &run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
} // namespace

class TestPtyLink : public QObject {
  Q_OBJECT
private slots:
  void fullCommandAndResult();
  void wrongEchoAtTheFifth();
  void noInstrument();
  void resultCutAfterTwenty();
  void escapeResetsAPartialCommand();
  void pingFillsTheDebugWindow();
};

void TestPtyLink::fullCommandAndResult() {
  PtyLink l;
  QVERIFY2(l.started, qPrintable(l.sim.errorOutput()));
  bool fault = false;
  l.f().SndString(kCommand, fault);
  QVERIFY(!fault);
  QCOMPARE(l.com().lblStringSend->text(), kCommand);
  QCOMPARE(l.com().lblStringEcho->text(), kCommand);
  QString res;
  l.f().RecString(res, fault);
  QVERIFY(!fault);
  QCOMPARE(res.size(), 38);
  QVERIFY(l.ui.boxes.empty());
}

void TestPtyLink::wrongEchoAtTheFifth() {
  PtyLink l({"--wrong-echo-at", "5"});
  QVERIFY(l.started);
  bool fault = false;
  l.f().SndString(kCommand, fault);
  QVERIFY(fault);
  QCOMPARE(l.com().lblStringSend->text(), QStringLiteral("10027")); // the sixth never went out
  QCOMPARE(l.com().lblStringEcho->text().left(4), QStringLiteral("1002"));
  QCOMPARE(l.com().lblStringEcho->text().size(), 5);
  QCOMPARE(l.ui.warnings(), QStringList{comm::kWrongEchoMessage});
}

void TestPtyLink::noInstrument() {
  PtyLink l({"--no-echo-from", "1"});
  QVERIFY(l.started);
  bool fault = false;
  const double took = seconds([&] { l.f().SndString(kCommand, fault); });
  QVERIFY(fault);
  QCOMPARE(l.ui.warnings(), QStringList{comm::kNoEchoMessage});
  QVERIFY2(took >= 1.5 && took < 6, qPrintable(QString::number(took)));
  QCOMPARE(l.com().lblStringSend->text(), QStringLiteral("1"));
}

void TestPtyLink::resultCutAfterTwenty() {
  PtyLink l({"--cut-result-after", "20"});
  QVERIFY(l.started);
  bool fault = false;
  l.f().SndString(kCommand, fault);
  QVERIFY(!fault);
  QString res;
  const double took = seconds([&] { l.f().RecString(res, fault); });
  QVERIFY(fault);
  QCOMPARE(res.size(), 20);
  QCOMPARE(l.ui.warnings(), QStringList{comm::kInterruptedMessage});
  QVERIFY2(took >= 9.5 && took < 15, qPrintable(QString::number(took)));
}

// The escape byte resets the instrument's input: a command cut short is forgotten, so the next
// full command goes through with all its echoes. (The exact byte is checked in tst_serialport.)
void TestPtyLink::escapeResetsAPartialCommand() {
  PtyLink l;
  QVERIFY(l.started);
  bool fault = false;
  l.f().SndString(QStringLiteral("1002"), fault);
  QVERIFY(!fault);
  l.f().SndEsc();
  l.f().SndString(kEndCommand, fault);
  QVERIFY(!fault);
  QCOMPARE(l.com().lblStringEcho->text(), kEndCommand);
  QVERIFY(l.ui.boxes.empty());
}

void TestPtyLink::pingFillsTheDebugWindow() {
  PtyLink l;
  QVERIFY(l.started);
  l.f().cmdDebugCom_Click();
  // One measured point fills the command grid, then the ping fills the rest.
  auto &row = l.f().session().dblMeasMatrix[0];
  row = {0, 0, 0, 6.3, -2, 100, 100};
  QString cmd, res;
  bool fault = false;
  l.f().ComposeMeasString(0, cmd, QStringLiteral("10"));
  l.f().SndString(cmd, fault);
  l.f().RecString(res, fault);
  QVERIFY(!fault);
  l.f().DeComposeString(0, res);
  l.com().cmdPing->click();
  QVERIFY(l.ui.boxes.empty());
  QVERIFY2(qAbs(l.f().session().dblVsup - 18.663) < 1e-3, qPrintable(QString::number(l.f().session().dblVsup)));
  QCOMPARE(l.com().lblStringEcho->text(), kPingCommand);
  for (QLabel *label : l.com().findChildren<QLabel *>()) {
    if (!label->objectName().startsWith(QStringLiteral("lbl"))) continue;
    QVERIFY2(!label->text().isEmpty() && label->text() != QStringLiteral("---"),
             qPrintable(label->objectName()));
  }
  SaveScreenshot(l.f().frmCom(), QStringLiteral("debug-window-ping"));
}

QTEST_MAIN(TestPtyLink)
#include "tst_ptylink.moc"
