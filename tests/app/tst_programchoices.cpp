// SPDX-License-Identifier: GPL-3.0-or-later
// A check box, option or list position set by the program runs the control's own handler,
// as a user's choice does; the type list also reacts to the type already shown.
#include "Fixture.h"
#include "../plot/PlotTestData.h"
#include "gui/PlotCanvas.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace {
QImage Plot(Form1 &f) { return f.picScreen->image().copy(); }
} // namespace

class TestProgramChoices : public QObject {
  Q_OBJECT
private slots:
  void plotControlsRedrawWhenSetByTheProgram();
  void typeChosenAgainResetsTheSetup();
  void plotListChosenAgainRedraws();
};

void TestProgramChoices::plotControlsRedrawWhenSetByTheProgram() {
  AppFixture a;
  Form1 &f = *a.form;
  f.cboMeasType->setCurrentIndex(2);
  WriteAnodeCurves(f, 3, 11);
  f.DrawPicture();
  struct Case {
    const char *name;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"chkColor", [&] { f.chkColor->setChecked(false); }},
      {"chkGrid", [&] { f.chkGrid->setChecked(false); }},
      {"optTitleTop", [&] { f.optTitleTop->setChecked(true); }},
      {"optTitleGraph", [&] { f.optTitleGraph->setChecked(true); }},
      {"optTitleOff", [&] { f.optTitleOff->setChecked(true); }},
  };
  for (const Case &c : cases) {
    const QImage before = Plot(f);
    c.set();
    const QImage after = Plot(f);
    QVERIFY2(after != before, c.name);
    f.DrawPicture(); // what the handler drew is the whole redraw
    QVERIFY2(Plot(f) == after, c.name);
  }
}

void TestProgramChoices::typeChosenAgainResetsTheSetup() {
  AppFixture a;
  Form1 &f = *a.form;
  f.cboMeasType->setCurrentIndex(2);
  WriteAnodeCurves(f, 2, 5);
  TypeAndEnter(f.txtMeasStart, QStringLiteral("50"));
  QCOMPARE(f.session().setup.dblVar1Start, 50.0);

  // The user opens the list and picks the entry already shown.
  f.cboMeasType->showPopup();
  QTest::keyClick(f.cboMeasType->view(), Qt::Key_Return);
  QCOMPARE(f.cboMeasType->currentIndex(), 2);
  QCOMPARE(f.session().setup.dblVar1Start, 2.0);
  QCOMPARE(f.txtMeasStart->text(), QStringLiteral("2"));
  QCOMPARE(f.session().dblMeasMatrix[0][0], -1.0); // the measurement in memory is discarded
}

void TestProgramChoices::plotListChosenAgainRedraws() {
  AppFixture a;
  Form1 &f = *a.form;
  f.cboMeasType->setCurrentIndex(2);
  WriteAnodeCurves(f, 2, 11);
  f.DrawPicture();
  const QImage two = Plot(f);
  WriteAnodeCurves(f, 3, 11); // new data that no redraw has shown yet
  QVERIFY(Plot(f) == two);

  // The user opens the Y1 list and picks the variable already shown: the plot is redrawn.
  f.cboY1Var->showPopup();
  QTest::keyClick(f.cboY1Var->view(), Qt::Key_Return);
  const QImage picked = Plot(f);
  QVERIFY(picked != two);
  f.DrawPicture();
  QVERIFY(Plot(f) == picked);
}

QTEST_MAIN(TestProgramChoices)
#include "tst_programchoices.moc"
