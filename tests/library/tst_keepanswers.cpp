// SPDX-License-Identifier: GPL-3.0-or-later
// Keep says what it did and asks before keeping the same result twice; the quick-test window
// offers the next label of the series; a kept family opens with everything it was shown with;
// the library window says when a filter limits its export.
#include "RunRig.h"
#include "gui/FrmLibrary.h"
#include "gui/QuickTestWindows.h"
#include "library/Library.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

using namespace quicktest;

namespace {
velmorsim::Options DoubleTriode() {
  velmorsim::Options o = RigOptions();
  o.wiring = velmorsim::Wiring::Double;
  return o;
}

void Choose(QComboBox *box, const QString &name) {
  const int i = box->findText(name);
  QVERIFY2(i > 0, qPrintable(name));
  box->setCurrentIndex(i);
  emit box->activated(i);
}

int TestsOf(const QString &dir, const QString &label) {
  QString error;
  auto lib = library::Library::Open(QDir(dir).filePath(library::kLibraryFileName), &error, false);
  const auto t = lib ? lib->tube(label) : std::nullopt;
  return t ? t->tests : 0;
}
} // namespace

class TestKeepAnswers : public QObject {
  Q_OBJECT
private slots:
  void quickKeepSaysAndAsks();
  void familyOpensAsItWasShown();
};

void TestKeepAnswers::quickKeepSaysAndAsks() {
  RunRig r(DoubleTriode());
  Form1 &f = r.f();
  r.heaterOn();
  FrmQTtriode *t = f.frmQTtriode();
  t->show();
  Choose(t->cboTubeType, QStringLiteral("12AX7"));
  t->cmdTest->click();
  t->txtTubeLabel->setText(QStringLiteral("A6"));
  t->cmdKeep->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  QCOMPARE(f.lblStatusNote->text(), QStringLiteral("Kept A6 (12AX7), test 1 of this tube"));
  QCOMPARE(t->txtTubeLabel->text(), QStringLiteral("A7"));
  QCOMPARE(t->txtTubeLabel->selectedText(), QStringLiteral("A7")); // typing replaces the offer

  // The same result again: asked first; No keeps nothing, Yes keeps it once more.
  t->txtTubeLabel->setText(QStringLiteral("A6"));
  r.ui().answers = {false};
  t->cmdKeep->click();
  QCOMPARE(r.ui().texts(), QStringList{QStringLiteral("This result is kept already, as A6. Keep it a second time?")});
  QCOMPARE(TestsOf(r.app.dir.path(), QStringLiteral("A6")), 1);
  r.ui().clear();
  r.ui().answers = {true};
  t->txtTubeLabel->setText(QStringLiteral("A6"));
  t->cmdKeep->click();
  QCOMPARE(r.ui().texts().size(), 1);
  QCOMPARE(TestsOf(r.app.dir.path(), QStringLiteral("A6")), 2);
  QCOMPARE(f.lblStatusNote->text(), QStringLiteral("Kept A6 (12AX7), test 2 of this tube"));
  r.ui().clear();

  // A new test is a new result: kept without a question, under the label offered, which
  // skips a label already in the library.
  QString error;
  auto lib = library::Library::Open(r.app.path(library::kLibraryFileName), &error);
  QVERIFY(lib);
  QVERIFY(lib->keepQuick(QStringLiteral("A8"), QStringLiteral("12AX7"), {}, library::QuickResult{}, {}, QDateTime::currentDateTimeUtc(), &error));
  t->cmdTest->click();
  QCOMPARE(t->txtTubeLabel->text(), QStringLiteral("A7"));
  t->cmdKeep->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  QCOMPARE(f.lblStatusNote->text(), QStringLiteral("Kept A7 (12AX7), test 1 of this tube"));
  QCOMPARE(t->txtTubeLabel->text(), QStringLiteral("A9"));
  SaveScreenshot(&f, QStringLiteral("keep-status"));
}

void TestKeepAnswers::familyOpensAsItWasShown() {
  RunRig r(DoubleTriode());
  Form1 &f = r.f();
  f.cboMeasType->setCurrentIndex(2);
  TypeAndEnter(f.txtVar2, QStringLiteral("-0.5 -1 -1.5"));
  TypeAndEnter(f.txtMeasNintv, QStringLiteral("8"));
  f.txtTitle->setText(QStringLiteral("A7 anode curves"));
  f.optTitleTop->setChecked(true);
  r.heaterOn();
  f.cmdMeasStart_Click();
  QCOMPARE(f.session().intMeasStat, kReady);
  const MeasMatrix measured = f.session().dblMeasMatrix;
  const QString var1 = f.lblNameVar1->text(), var2 = f.lblNameVar2->text();

  f.txtTubeLabel->setText(QStringLiteral("A7"));
  f.cboTubeType->setCurrentIndex(f.cboTubeType->findText(QStringLiteral("12AX7")));
  f.cmdKeep->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  QCOMPARE(f.lblStatusNote->text(), QStringLiteral("Kept A7 (12AX7), test 1 of this tube"));
  // Twice the same family: asked; No keeps nothing more.
  r.ui().answers = {false};
  f.cmdKeep->click();
  QCOMPARE(r.ui().texts(), QStringList{QStringLiteral("This result is kept already, as A7. Keep it a second time?")});
  QCOMPARE(TestsOf(r.app.dir.path(), QStringLiteral("A7")), 1);
  r.ui().clear();

  // Something else in the window: another type of measurement, title, tube.
  f.cboMeasType->setCurrentIndex(1);
  f.txtTitle->setText(QStringLiteral("something else"));
  f.optTitleOff->setChecked(true);
  f.txtTubeLabel->clear();
  f.cboTubeType->setCurrentIndex(0);
  f.session().ResetMatrix();
  QVERIFY(f.lblNameVar1->text() != var1 || f.lblNameVar2->text() != var2 || f.cboMeasType->currentIndex() != 2);

  f.cmdLibrary->click();
  auto *w = f.findChild<FrmLibrary *>(QStringLiteral("frmLibrary"));
  QVERIFY(w);
  w->grdTubes->selectRow(0);
  w->grdTests->selectRow(0);
  w->cmdOpenFamily->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  QCOMPARE(f.cboMeasType->currentIndex(), 2);
  QCOMPARE(f.session().setup.intMeasType, int16_t(2));
  QCOMPARE(f.lblNameVar1->text(), var1);
  QCOMPARE(f.lblNameVar2->text(), var2);
  QCOMPARE(f.txtTitle->text(), QStringLiteral("A7 anode curves"));
  QVERIFY(f.optTitleTop->isChecked());
  QCOMPARE(f.session().plotChoices.txtTitle, QStringLiteral("A7 anode curves"));
  QCOMPARE(f.txtTubeLabel->text(), QStringLiteral("A7"));
  QCOMPARE(f.cboTubeType->currentText(), QStringLiteral("12AX7"));
  for (int row = 0; row < 30; ++row) QCOMPARE(f.session().dblMeasMatrix[size_t(row)], measured[size_t(row)]);
  // Opened from the library, it is kept already.
  r.ui().answers = {false};
  f.cmdKeep->click();
  QCOMPARE(r.ui().texts().size(), 1);
  r.ui().clear();

  // A filter limits the export, and the window says so.
  QVERIFY(w->lblExportScope->text().isEmpty());
  w->txtFilter->setText(QStringLiteral("nothing like it"));
  QCOMPARE(w->lblExportScope->text(), QStringLiteral("Filtered: the export holds the 0 tubes shown"));
  w->txtFilter->setText(QStringLiteral("a7"));
  QCOMPARE(w->lblExportScope->text(), QStringLiteral("Filtered: the export holds the 1 tube shown"));
  r.ui().fileNames.push_back(r.app.path(QStringLiteral("some.csv")));
  w->cmdExportCsv->click();
  QCOMPARE(r.ui().dialogs.back().title, QStringLiteral("Export CSV (filtered)"));
  w->txtFilter->clear();
  QVERIFY(w->lblExportScope->text().isEmpty());
}

QTEST_MAIN(TestKeepAnswers)
#include "tst_keepanswers.moc"
