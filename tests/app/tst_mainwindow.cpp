// SPDX-License-Identifier: GPL-3.0-or-later
// The main window for long sessions: its layout as it grows, the keys, the tool tips that say
// unit and range, and a plot that shows the fits as soon as a run ends.
#include "RunRig.h"
#include "gui/PlotCanvas.h"
#include "gui/QuickTestWindows.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

class TestMainWindow : public QObject {
  Q_OBJECT
private slots:
  void layoutGrowsAroundTheSetUp();
  void keys_data();
  void keys();
  void toolTipsSayUnitAndRange();
  void fitsShownWhenARunEnds();
};

void TestMainWindow::layoutGrowsAroundTheSetUp() {
  AppFixture f;
  Form1 &w = *f.form;
  // At the laid-out size: the frames as they always were, the status bar below them.
  QCOMPARE(w.minimumSize(), QSize(1001, 633 + w.sbrStatus->height()));
  QCOMPARE(w.size(), w.minimumSize());
  QCOMPARE(w.frmSetup->geometry(), QRect(6, 4, 330, 468));
  QCOMPARE(w.frmCommunications->geometry(), QRect(6, 476, 330, 152));
  QCOMPARE(w.frmGraph->geometry(), QRect(342, 4, 653, 624));
  QCOMPARE(w.picScreen->geometry(), QRect(51, 20, 551, 361));
  QCOMPARE(w.sbrStatus->geometry().top(), 633);
  // The library's and the designer's buttons in the free row of "Miscellaneous", over nothing.
  QCOMPARE(w.cmdLibrary->geometry(), QRect(10, 124, 100, 24));
  QCOMPARE(w.cmdDesigner->geometry(), QRect(115, 124, 100, 24));
  for (QPushButton *b : {w.cmdLibrary, w.cmdDesigner})
    for (QWidget *c : w.frmCommunications->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
      QVERIFY2(c == b || !c->geometry().intersects(b->geometry()), qPrintable(c->objectName()));
  const QPoint store = w.cmdStore->pos(), yMax = w.txtY1max->pos(), start = w.cmdMeasStart->pos(),
               keep = w.cmdKeep->pos();

  // Larger: the plot takes the room, the controls under it follow its bottom edge.
  w.resize(w.minimumSize() + QSize(300, 200));
  QCOMPARE(w.frmSetup->geometry(), QRect(6, 4, 330, 468));
  QCOMPARE(w.frmGraph->geometry(), QRect(342, 4, 953, 824));
  QCOMPARE(w.picScreen->geometry(), QRect(51, 20, 851, 561));
  QCOMPARE(w.cmdStore->pos(), store + QPoint(0, 200));
  QCOMPARE(w.cmdKeep->pos(), keep + QPoint(0, 200));
  QCOMPARE(w.txtY1max->pos(), yMax + QPoint(0, 200));
  QCOMPARE(w.cmdMeasStart->pos(), start);
  QCOMPARE(w.sbrStatus->geometry(), QRect(0, 833, 1301, w.sbrStatus->height()));
  // Presses land on the same user coordinates at any size.
  QSignalSpy pressed(w.picScreen, &PlotCanvas::mousePressed);
  QTest::mouseClick(w.picScreen, Qt::LeftButton, {}, w.picScreen->toPixel(500, 500).toPoint());
  QCOMPARE(pressed.size(), 1);
  QVERIFY(qAbs(pressed[0][1].toDouble() - 500) < 3 && qAbs(pressed[0][2].toDouble() - 500) < 3);
}

void TestMainWindow::keys_data() {
  QTest::addColumn<QKeySequence>("key");
  QTest::addColumn<QString>("button");
  QTest::newRow("Ctrl+O") << QKeySequence(Qt::CTRL | Qt::Key_O) << "cmdOpenSetup";
  QTest::newRow("Ctrl+S") << QKeySequence(Qt::CTRL | Qt::Key_S) << "cmdSaveSetup";
  QTest::newRow("Ctrl+E") << QKeySequence(Qt::CTRL | Qt::Key_E) << "cmdSave";
  QTest::newRow("F5") << QKeySequence(Qt::Key_F5) << "cmdMeasStart";
  QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape) << "cmdMeasStop";
}

void TestMainWindow::keys() {
  QFETCH(QKeySequence, key);
  QFETCH(QString, button);
  RunRig rig; // the in-process instrument: F5 may ping it
  Form1 &w = rig.f();
  w.show();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  auto *b = w.findChild<QPushButton *>(button);
  QVERIFY(b);
  QVERIFY2(b->toolTip().contains(key.toString()), qPrintable(b->toolTip()));
  QSignalSpy clicked(b, &QPushButton::clicked);
  rig.ui().fileNames = {QString()}; // a file dialog is dismissed
  QTest::keySequence(&w, key);
  QCOMPARE(clicked.size(), 1);
  if (button == QLatin1String("cmdMeasStart")) QCOMPARE(w.session().intMeasStat, int16_t(4)); // the ramp ran
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestMainWindow::toolTipsSayUnitAndRange() {
  AppFixture f;
  Form1 &w = *f.form;
  w.cboMeasType->setCurrentIndex(2); // I (Va , Vg) with Vs, Vh constant
  QCOMPARE(w.txtMeasStop->toolTip(), QStringLiteral("Anode voltage at the end of the sweep, V, 2 .. 300"));
  QCOMPARE(w.txtMeasStart->toolTip(), QStringLiteral("Anode voltage at the start of the sweep, V, 2 .. 300"));
  QCOMPARE(w.txtVar2->toolTip(), QStringLiteral("Control grid voltage of each curve, V, -50 .. 0, separated by blanks"));
  QCOMPARE(w.txtConst2->toolTip(), QStringLiteral("Heater voltage, held constant, V, 0 .. 19.5"));
  w.cboMeasType->setCurrentIndex(0); // the ranges follow the type
  QCOMPARE(w.txtMeasStop->toolTip(), QStringLiteral("Control grid voltage at the end of the sweep, V, -50 .. 0"));
  // Every field and list of the main window says something.
  for (QWidget *c : w.findChildren<QWidget *>())
    if (c->window() == &w && // the tool windows' controls are their own windows'
        (qobject_cast<QLineEdit *>(c) || qobject_cast<QComboBox *>(c)) && !c->objectName().isEmpty() &&
        c->objectName() != QLatin1String("txtNameVar1"))
      QVERIFY2(!c->toolTip().isEmpty(), qPrintable(c->objectName()));

  w.cmdQT->click();
  QWidget *qt = w.frmQTtriode();
  auto tip = [qt](const char *name) { return qt->findChild<QLineEdit *>(QString::fromLatin1(name))->toolTip(); };
  QCOMPARE(tip("txtVa1"), QStringLiteral("Anode voltage of the working point, V, 2 .. 300"));
  QCOMPARE(tip("txtVg"), QStringLiteral("Control grid voltage of the working point, V, -50 .. 0"));
  QCOMPARE(tip("txtVgProc"), QStringLiteral("Change around the working point, %, 0 .. 100"));
  QCOMPARE(tip("txtIa1Nom"), QStringLiteral("Nominal anode current at the working point, mA, 0.01 .. 300"));
  // Every field and list of the quick-test window says something too.
  for (QWidget *c : qt->findChildren<QWidget *>())
    if ((qobject_cast<QLineEdit *>(c) || qobject_cast<QComboBox *>(c)) && !c->objectName().isEmpty())
      QVERIFY2(!c->toolTip().isEmpty(), qPrintable(c->objectName()));
}

void TestMainWindow::fitsShownWhenARunEnds() {
  RunRig rig;
  Form1 &w = rig.f();
  w.cboMeasType->setCurrentIndex(2);
  TypeAndEnter(w.txtVar2, QStringLiteral("-1 -2"));
  TypeAndEnter(w.txtMeasNintv, QStringLiteral("10"));
  w.cboY2Var->setCurrentIndex(4); // dIa/dV
  rig.heaterOn();
  w.cmdMeasStart_Click();
  QCOMPARE(rig.measuredRows(), 22);
  // No change after the run: the fitted block is there already, and drawn.
  QVERIFY(w.session().dblMeasMatrix[kFitBlock][0] > 0);
  QVERIFY(rig.ui().boxes.empty());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
