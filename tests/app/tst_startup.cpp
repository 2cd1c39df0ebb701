// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up defaults, the calibration file made on a first start, the external heater option
// and the screenshots of the windows.
#include "Fixture.h"
#include "gui/FrmCal.h"
#include "gui/FrmCom.h"
#include "gui/FrmPin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TestStartup : public QObject {
  Q_OBJECT
private slots:
  void typeZeroDefaults();
  void listChoices();
  void calibrationFileCreatedOnce();
  void portFromCalibrationFile();
  void extHeaterNoLeavesItCleared();
  void extHeaterRefusedWhileHeaterOn();
  void extHeaterYesMovesHeaterLimits();
  void commitVheatAsksEachTimeAndNoRestores();
  void shutdownClosesOtherWindows();
  void screenshots();
};

void TestStartup::typeZeroDefaults() {
  AppFixture f;
  Form1 &w = *f.form;
  QCOMPARE(w.windowTitle(), QStringLiteral("Velmor (V3.10)"));
  QCOMPARE(w.cboMeasType->currentIndex(), 0);
  QCOMPARE(w.cboMeasType->currentText(), QStringLiteral("I (Vg , Va) with Vs, Vh constant"));
  QCOMPARE(w.lblNameVar1->text(), QStringLiteral("Vg"));
  QCOMPARE(w.txtNameVar1->text(), QStringLiteral("   Vg"));
  QCOMPARE(w.lblNameVar2->text(), QStringLiteral("Va"));
  QCOMPARE(w.lblNameConst1->text(), QStringLiteral("Vs"));
  QCOMPARE(w.lblNameConst2->text(), QStringLiteral("Vh"));
  const QList<QPair<QLineEdit *, QString>> fields = {
      {w.txtMeasStart, "-10"}, {w.txtMeasStop, "0"}, {w.txtMeasNintv, "10"},
      {w.txtVar2, "200"},      {w.txtConst1, "200"}, {w.txtConst2, "6.3"},
      {w.txtDelay, "0"},       {w.txtVheat, "19.5"},
      // plot axes of type 0, not the 0..200 set before the type is applied
      {w.txtXmin, "-10"},      {w.txtXmax, "0"},     {w.txtXmajor, "10"},
      // Y1 and Y2 in " Auto": the start-up redraw scales them to the empty block
      {w.txtY1min, "0"},       {w.txtY1max, "0.1"},  {w.txtY1major, "10"},
      {w.txtY2min, "0"},       {w.txtY2max, "0.1"},  {w.txtY2major, "10"},
      {w.txtRload, "0"},       {w.txtPmax, "0"},     {w.txtDegree, "3"},
      {w.txtTitle, "Title"}};
  for (const auto &[field, text] : fields) QCOMPARE(field->text() + " " + field->objectName(), text + " " + field->objectName());
  QCOMPARE(w.session().plot.dblPlotXminLimit, -60.0);
  QCOMPARE(w.session().plot.dblPlotXmaxLimit, 0.0);
  QVERIFY(w.txtVheat->isHidden());
  QVERIFY(!w.chkExtVheat->isChecked());
  QCOMPARE(w.cmdMeasStart->text(), QStringLiteral("Heater on !"));
  QCOMPARE(w.session().intCOMport, int16_t(1));
  QCOMPARE(w.session().dblVsup, 19.0);
  QCOMPARE(w.session().intMeasStat, int16_t(0));
  QVERIFY(w.session().blnFormReady);
  for (int r : {0, 1000, 2000}) QCOMPARE(w.session().dblMeasMatrix[r][0], -1.0);
  QCOMPARE(w.session().intQTtype, int16_t(1));
  QCOMPARE(w.session().dblQTTVg, -10.0);
  QCOMPARE(w.session().dblQTPVgProc, 10.0);
}

void TestStartup::listChoices() {
  AppFixture f;
  Form1 &w = *f.form;
  struct Case { QComboBox *list; int count; int chosen; const char *text; };
  const Case cases[] = {
      {w.cboY1Var, 8, 1, "  Ia"},        {w.cboY2Var, 8, 0, "  none"},
      {w.cboY1Marker, 5, 1, nullptr},    {w.cboY2Marker, 5, 4, nullptr},
      {w.cboY1Line, 5, 1, "  Solid"},    {w.cboY2Line, 5, 2, "  Dots"},
      {w.cboXScale, 2, 0, "  Track"},    {w.cboY1Scale, 3, 0, " Auto"},
      {w.cboY2Scale, 4, 0, " Auto"},     {w.cboIaRange, 9, 8, "Automatic"},
      {w.cboIsRange, 9, 8, "Automatic"}, {w.cboAverage, 7, 6, "Automatic"},
      {w.cboCompliance, 9, 0, "200 mA"}, {w.cboMeasType, 10, 0, nullptr}};
  for (const Case &c : cases) {
    QCOMPARE(c.list->count(), c.count);
    QCOMPARE(c.list->currentIndex(), c.chosen);
    if (c.text) QCOMPARE(c.list->currentText(), QString::fromLatin1(c.text));
  }
  QCOMPARE(w.cboIaRange->itemText(2), QStringLiteral("0 -  40 mA"));
  QCOMPARE(w.cboIaRange->itemText(7), QStringLiteral("0 -   1 mA"));
  QCOMPARE(w.cboY2Scale->itemText(3), QStringLiteral(" Copy"));
  QCOMPARE(w.cboMeasType->itemText(6), QStringLiteral("I (Vs , Va) with Vg, Vh constant (+Vg mode)"));
  QCOMPARE(w.frmCom()->cboComNumber->currentText(), QStringLiteral("Com Port 1"));
  QVERIFY(w.frmCom()->isHidden());
  QVERIFY(w.frmCom()->lblStringSend->text().isEmpty());
  QVERIFY(w.chkColor->isChecked());
  QVERIFY(w.chkGrid->isChecked());
  QVERIFY(!w.chkKeepPlot->isChecked());
  // Y2 "none": its controls are disabled and its unit label empty
  QVERIFY(!w.cboY2Marker->isEnabled());
  QVERIFY(w.lblY2Unit->text().isEmpty());
  QCOMPARE(w.lblY1Unit->text(), QStringLiteral("mA"));
  QCOMPARE(w.lblXUnit->text(), QStringLiteral("V"));
}

void TestStartup::calibrationFileCreatedOnce() {
  QString dirPath;
  QByteArray expected;
  const char *comments[10] = {"'Va Gain", "'Vs Gain", "'Ia Gain", "'Is Gain", "'Vsupp",
                              "'Vgrid Gain", "'Vsat", "'spare", "'spare", "'spare"};
  for (const char *c : comments) expected += QByteArray(" 1000         ") + c + "\r\n";
  expected += QByteArray(" 1            'COM port number\r\n");
  {
    AppFixture f;
    QCOMPARE(f.ui.texts(), QStringList{QStringLiteral("A new calibration file has been created")});
    QCOMPARE(f.ui.boxes.front().kind, BoxRecord::Information);
    QFile file(f.path(QStringLiteral("Velmor_3p10.cal")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
    // the next start in the same folder finds it and says nothing
    f.form.reset();
    f.ui.clear();
    f.form = std::make_unique<Form1>();
    QVERIFY(f.ui.boxes.empty());
    QCOMPARE(f.form->session().dblCalVar1, 1.0);
  }
}

void TestStartup::portFromCalibrationFile() {
  AppFixture f(nullptr, [](const QString &dir) {
    QFile file(dir + "/Velmor_3p10.cal");
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray data;
    for (int k = 0; k < 10; ++k) data += k == 2 ? " 950          'Ia Gain\r\n" : " 1000         'x\r\n";
    data += " 3            'COM port number\r\n";
    file.write(data);
  });
  QVERIFY(f.ui.boxes.empty());
  QCOMPARE(f.form->session().intCOMport, int16_t(3));
  QCOMPARE(f.form->frmCom()->cboComNumber->currentText(), QStringLiteral("Com Port 3"));
  QCOMPARE(f.form->session().dblCalVar3, 0.95);
}

void TestStartup::extHeaterNoLeavesItCleared() {
  AppFixture f;
  f.ui.clear();
  f.ui.answers = {false};
  QTest::mouseClick(f.form->chkExtVheat, Qt::LeftButton);
  QVERIFY(!f.form->chkExtVheat->isChecked());
  QVERIFY(f.form->txtVheat->isHidden());
  QCOMPARE(f.ui.texts(), QStringList{QStringLiteral(
      "Changing the heater supply source will force a restart of the GUI. Do you want to continue?")});
  QCOMPARE(f.ui.unexpectedQuestions, 0);
}

void TestStartup::extHeaterRefusedWhileHeaterOn() {
  AppFixture f;
  f.ui.clear();
  f.form->session().intMeasStat = 4;
  QTest::mouseClick(f.form->chkExtVheat, Qt::LeftButton);
  QVERIFY(!f.form->chkExtVheat->isChecked());
  QCOMPARE(f.ui.texts(), QStringList{QStringLiteral("switch of heater first!")});
  QCOMPARE(f.ui.boxes.front().kind, BoxRecord::Warning);
}

void TestStartup::extHeaterYesMovesHeaterLimits() {
  AppFixture f;
  Form1 &w = *f.form;
  TypeAndEnter(w.txtMeasStart, QStringLiteral("-5")); // a user value, lost by the restart
  f.ui.clear();
  f.ui.answers = {true};
  QTest::mouseClick(w.chkExtVheat, Qt::LeftButton);
  QVERIFY(w.chkExtVheat->isChecked());
  QVERIFY(!w.txtVheat->isHidden());
  QCOMPARE(w.txtVheat->text(), QStringLiteral("19.5"));
  QCOMPARE(w.txtMeasStart->text(), QStringLiteral("-10"));
  QCOMPARE(w.session().setup.dblConst2Max, 19.5);
  // every type's heater limit follows dblVheat
  f.ui.answers = {true};
  TypeAndEnter(w.txtVheat, QStringLiteral("12.6"));
  QCOMPARE(w.session().dblVheat, 12.6);
  struct Case { int type; double const1Max, const2Max, var1Max; };
  const Case cases[] = {{0, 300, 12.6, 0}, {1, 12.6, -1, 0}, {4, 12.6, -1, 300},
                        {7, 0, 12.6, 300}, {8, 300, 300, 12.6}, {9, 0, 300, 12.6}};
  for (const Case &c : cases) {
    w.cboMeasType->setCurrentIndex(c.type);
    QCOMPARE(w.session().setup.dblConst1Max, c.const1Max);
    if (c.const2Max >= 0) QCOMPARE(w.session().setup.dblConst2Max, c.const2Max);
    QCOMPARE(w.session().setup.dblVar1Max, c.var1Max);
  }
}

void TestStartup::commitVheatAsksEachTimeAndNoRestores() {
  AppFixture f;
  Form1 &w = *f.form;
  f.ui.answers = {true};
  QTest::mouseClick(w.chkExtVheat, Qt::LeftButton);
  f.ui.clear();
  f.ui.answers = {true, true};
  QTest::keyClick(w.txtVheat, Qt::Key_Return);
  LeaveField(w.txtVheat); // leaving the field commits again, even unchanged
  QCOMPARE(f.ui.boxes.size(), size_t(2));
  // No: the last committed value comes back and nothing is reset
  TypeAndEnter(w.txtMeasStart, QStringLiteral("-5"));
  f.ui.clear();
  f.ui.answers = {false};
  TypeAndEnter(w.txtVheat, QStringLiteral("30"));
  QCOMPARE(w.txtVheat->text(), QStringLiteral("19.5"));
  QCOMPARE(w.session().dblVheat, 19.5);
  QCOMPARE(w.txtMeasStart->text(), QStringLiteral("-5"));
}

void TestStartup::shutdownClosesOtherWindows() {
  AppFixture f;
  f.form->cmdCalibration_Click();
  f.form->cmdPinsOn_Click();
  f.form->cmdDebugCom_Click();
  f.ui.clear();
  // With the heater off nothing is asked and nothing is sent.
  QCOMPARE(f.form->session().intMeasStat, int16_t(0));
  QVERIFY(f.form->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(!f.form->pinLoaded());
  QVERIFY(!f.form->comLoaded());
  QVERIFY(f.ui.boxes.empty());
}

void TestStartup::screenshots() {
  AppFixture f;
  SaveScreenshot(f.form.get(), QStringLiteral("main-window"));
  f.form->cmdCalibration_Click();
  SaveScreenshot(f.form->frmCal(), QStringLiteral("calibration-window"));
  f.form->cmdPinsOn_Click();
  SaveScreenshot(f.form->frmPin(), QStringLiteral("pin-window"));
  f.form->cmdDebugCom_Click();
  SaveScreenshot(f.form->frmCom(), QStringLiteral("debug-window"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
