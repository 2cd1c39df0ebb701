// SPDX-License-Identifier: GPL-3.0-or-later
// The library in the windows, against the in-process instrument: a type's data-sheet point set
// in the quick-test windows (or refused), the test judged and kept, a family kept from the main
// window and opened again from the library window, delete with its question, and a library
// file that cannot be used: its message, and the figures stay in the window.
#include "RunRig.h"
#include "gui/FrmLibrary.h"
#include "gui/QuickTestWindows.h"
#include "library/Library.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <tuple>

using namespace quicktest;

namespace {
velmorsim::Options DoubleTriode() {
  velmorsim::Options o = RigOptions();
  o.wiring = velmorsim::Wiring::Double;
  return o;
}

// The user picks a type from the list (a pick sends `activated`, also for the entry shown).
void Choose(QComboBox *box, const QString &name) {
  const int i = box->findText(name);
  QVERIFY2(i > 0, qPrintable(name));
  box->setCurrentIndex(i);
  emit box->activated(i);
}

std::unique_ptr<library::Library> OpenLibrary(const QString &dir) {
  QString error;
  auto lib = library::Library::Open(QDir(dir).filePath(library::kLibraryFileName), &error, false);
  if (!lib) qWarning("%s", qPrintable(error));
  return lib;
}

const QStringList kVerdicts = {"good", "weak", "replace", "check"};
} // namespace

class TestLibraryWindows : public QObject {
  Q_OBJECT
private slots:
  void quickTestAtTheDataSheetPoint();
  void familyKeptAndOpenedAgain();
  void unusableLibraryKeepsTheFigures();
};

void TestLibraryWindows::quickTestAtTheDataSheetPoint() {
  RunRig r(DoubleTriode());
  Form1 &f = r.f();
  r.heaterOn();
  FrmQTtriode *t = f.frmQTtriode();
  t->show();
  // Looking at the windows makes no library file; the first choice of a type does.
  QVERIFY(!QFile::exists(r.app.path(library::kLibraryFileName)));

  // The 300B's sheet point lies beyond the quick test's 300 V: a message, and nothing is set.
  Choose(t->cboTubeType, QStringLiteral("300B"));
  QCOMPARE(r.ui().warnings().size(), 1);
  QVERIFY(r.ui().warnings()[0].contains(QStringLiteral("cannot be tested")));
  QCOMPARE(t->txtVa1->text(), QStringLiteral("250"));
  QCOMPARE(t->txtVg->text(), QStringLiteral("-10"));
  r.ui().clear();

  Choose(t->cboTubeType, QStringLiteral("12AX7"));
  QVERIFY(r.ui().boxes.empty());
  QCOMPARE(t->txtVa1->text(), QStringLiteral("250"));
  QCOMPARE(t->txtVa2->text(), QStringLiteral("250"));
  QCOMPARE(t->txtVg->text(), QStringLiteral("-2"));
  QCOMPARE(t->txtIa1Nom->text(), QStringLiteral("1.2"));
  QCOMPARE(t->txtIa2Nom->text(), QStringLiteral("1.2"));
  QVERIFY(!t->cmdKeep->isEnabled()); // nothing measured yet
  t->cmdTest->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  QVERIFY(kVerdicts.contains(t->lblVerdict->text()));
  QVERIFY(t->lblGmRef[0]->text().endsWith(QStringLiteral(" %")));
  QVERIFY(t->lblIaRef[1]->text().endsWith(QStringLiteral(" %")));
  QVERIFY(t->lblBalance->text().contains(QStringLiteral("%")));
  SaveScreenshot(t, QStringLiteral("library-quicktest-triode"));
  t->txtTubeLabel->setText(QStringLiteral("V1"));
  t->txtTubeNotes->setText(QStringLiteral("Mullard"));
  t->cmdKeep->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));

  QCOMPARE(t->txtTubeLabel->text(), QStringLiteral("V2")); // the next of the series, offered

  // A test off the sheet's point keeps its figures, without percentages or a verdict.
  t->txtTubeLabel->setText(QStringLiteral("V1"));
  TypeAndEnter(t->txtVg, QStringLiteral("-1.5"));
  t->cmdTest->click();
  QCOMPARE(t->lblVerdict->text(), QStringLiteral("- - -"));
  QCOMPARE(t->lblGmRef[0]->text(), QStringLiteral("- - -"));
  QVERIFY(t->lblBalance->text().contains(QStringLiteral("%"))); // the sections still compare
  t->cmdKeep->click();
  // A second tube, judged against another type's sheet.
  Choose(t->cboTubeType, QStringLiteral("12AU7"));
  t->cmdTest->click();
  t->txtTubeLabel->setText(QStringLiteral("U1"));
  t->cmdKeep->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));

  auto lib = OpenLibrary(r.app.dir.path());
  QVERIFY(lib);
  const auto v1 = lib->tube(QStringLiteral("V1"));
  QVERIFY(v1);
  QCOMPARE(v1->tests, 2);
  QCOMPARE(v1->notes, QStringLiteral("Mullard"));
  const auto tests = lib->tests(QStringLiteral("V1"));
  QVERIFY(tests[0].quick->verdict && tests[0].quick->atReference);
  QVERIFY(!tests[1].quick->verdict && !tests[1].quick->atReference);
  QCOMPARE(tests[1].quick->vg, -1.5);
  QCOMPARE(lib->tube(QStringLiteral("U1"))->type, QStringLiteral("12AU7"));

  // A pentode chosen in the triode window: the pentode window takes it over, at its point.
  Choose(t->cboTubeType, QStringLiteral("EL84"));
  FrmQTpentode *p = f.frmQTpentode();
  QVERIFY(p->isVisible());
  QVERIFY(!t->isVisible());
  QCOMPARE(p->cboTubeType->currentText(), QStringLiteral("EL84"));
  QCOMPARE(p->txtVs->text(), QStringLiteral("250"));
  QCOMPARE(p->txtVg->text(), QStringLiteral("-7.3"));
  QCOMPARE(p->txtIaNom->text(), QStringLiteral("48"));
  SaveScreenshot(p, QStringLiteral("library-quicktest-pentode"));
}

void TestLibraryWindows::familyKeptAndOpenedAgain() {
  RunRig r(DoubleTriode());
  Form1 &f = r.f();
  f.cboMeasType->setCurrentIndex(2);
  TypeAndEnter(f.txtVar2, QStringLiteral("-0.5 -1 -1.5 -2"));
  TypeAndEnter(f.txtMeasNintv, QStringLiteral("10"));
  r.heaterOn();
  f.cmdMeasStart_Click();
  QCOMPARE(f.session().intMeasStat, kReady);
  const MeasMatrix measured = f.session().dblMeasMatrix;

  // A quick test first, then the family of the same tube.
  FrmQTtriode *t = f.frmQTtriode();
  Choose(t->cboTubeType, QStringLiteral("12AX7"));
  t->cmdTest->click();
  t->txtTubeLabel->setText(QStringLiteral("A7"));
  t->cmdKeep->click();
  // Two more tubes for the list: judged against other types' sheets.
  for (const auto &[type, label, notes] : {std::tuple{"12AU7", "U1", "Sylvania, from a kit"}, std::tuple{"6SL7", "S1", "RCA grey plates"}}) {
    Choose(t->cboTubeType, QString::fromLatin1(type));
    t->cmdTest->click();
    t->txtTubeLabel->setText(QString::fromLatin1(label));
    t->txtTubeNotes->setText(QString::fromUtf8(notes));
    t->cmdKeep->click();
  }
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  Choose(t->cboTubeType, QStringLiteral("12AX7"));
  t->cmdTest->click();
  f.session().dblMeasMatrix = measured; // the family back in the plot, as before the test

  f.cmdKeep->click();
  QCOMPARE(r.ui().warnings(), QStringList{QStringLiteral("Name the tube and choose its type to keep it")});
  r.ui().clear();
  f.txtTubeLabel->setText(QStringLiteral("A7"));
  f.cboTubeType->setCurrentIndex(f.cboTubeType->findText(QStringLiteral("12AX7")));
  f.cmdKeep->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  t->txtTubeLabel->setText(QStringLiteral("A8"));
  t->txtTubeNotes->clear();
  t->cmdKeep->click();

  SaveScreenshot(&f, QStringLiteral("library-main-window"));
  f.cmdLibrary->click();
  FrmLibrary *w = f.findChild<FrmLibrary *>(QStringLiteral("frmLibrary"));
  QVERIFY(w && w->isVisible());
  QCOMPARE(w->grdTubes->rowCount(), 4);
  QCOMPARE(w->grdTubes->item(0, 0)->text(), QStringLiteral("A7"));
  QCOMPARE(w->grdTubes->item(0, 2)->text(), QStringLiteral("2"));
  QVERIFY(kVerdicts.contains(w->grdTubes->item(0, 3)->text()));
  w->txtFilter->setText(QStringLiteral("a8"));
  QCOMPARE(w->grdTubes->rowCount(), 1);
  w->txtFilter->clear();
  w->cboTypeFilter->setCurrentIndex(w->cboTypeFilter->findText(QStringLiteral("12AU7")));
  emit w->cboTypeFilter->activated(w->cboTypeFilter->currentIndex());
  QCOMPARE(w->grdTubes->rowCount(), 1);
  QCOMPARE(w->grdTubes->item(0, 0)->text(), QStringLiteral("U1"));
  w->cboTypeFilter->setCurrentIndex(0);
  emit w->cboTypeFilter->activated(0);
  w->grdTubes->selectRow(0);
  QCOMPARE(w->grdTests->rowCount(), 2);
  QCOMPARE(w->grdTests->item(1, 1)->text(), QStringLiteral("family"));
  SaveScreenshot(w, QStringLiteral("library-window"));

  // The family opened into the plot holds what was measured.
  f.session().ResetMatrix();
  w->grdTests->selectRow(1);
  w->cmdOpenFamily->click();
  QVERIFY(r.ui().boxes.empty());
  for (int row = 0; row < 44; ++row) QCOMPARE(f.session().dblMeasMatrix[size_t(row)], measured[size_t(row)]);
  QCOMPARE(f.session().dblMeasMatrix[44][0], 0.0);
  w->grdTests->selectRow(0); // a quick test is no family
  w->cmdOpenFamily->click();
  QCOMPARE(r.ui().warnings().size(), 1);
  r.ui().clear();

  // Delete asks; No keeps the tube, Yes deletes it.
  w->grdTubes->selectRow(1);
  r.ui().answers = {false};
  w->cmdDelete->click();
  QCOMPARE(w->grdTubes->rowCount(), 4);
  r.ui().answers = {true};
  w->grdTubes->selectRow(1);
  w->cmdDelete->click();
  QCOMPARE(w->grdTubes->rowCount(), 3);
  QCOMPARE(r.ui().texts().size(), 2);
  QVERIFY(!OpenLibrary(r.app.dir.path())->tube(QStringLiteral("A8")));
  r.ui().clear();

  // The thresholds edited: the verdicts of later tests follow.
  w->tabLibrary->setCurrentIndex(2);
  w->txtGoodFrom->setText(QStringLiteral("20"));
  w->txtReplaceBelow->setText(QStringLiteral("10"));
  w->cmdSaveThresholds->click();
  QVERIFY(r.ui().boxes.empty());
  QCOMPARE(OpenLibrary(r.app.dir.path())->thresholds().goodFrom, 20.0);
  w->txtGoodFrom->setText(QStringLiteral("5")); // below "replace": refused
  w->cmdSaveThresholds->click();
  QVERIFY(!r.ui().warnings().isEmpty());
  QCOMPARE(w->txtGoodFrom->text(), QStringLiteral("20"));
  r.ui().clear();

  // A type added in the types table reaches the windows' lists.
  w->tabLibrary->setCurrentIndex(1);
  w->cmdAddType->click();
  const int row = w->grdTypes->rowCount() - 1;
  const QStringList cells = {"E80CC", "6085", "double triode", "6.3", "0.6", "3.5", "300", "", "250", "", "-4.2", "6", "", "2.7", "27", "", "own"};
  for (int c = 0; c < cells.size(); ++c) w->grdTypes->item(row, c)->setText(cells[c]);
  w->cmdSaveTypes->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  QVERIFY(f.cboTubeType->findText(QStringLiteral("E80CC")) > 0);
  QVERIFY(t->cboTubeType->findText(QStringLiteral("E80CC")) > 0);
  QCOMPARE(OpenLibrary(r.app.dir.path())->findType(QStringLiteral("6085"))->ref.vg, -4.2);
}

void TestLibraryWindows::unusableLibraryKeepsTheFigures() {
  velmorsim::Options o = DoubleTriode();
  Wire wire(o);
  AppFixture app(std::make_unique<Tap>(wire), [](const QString &dir) {
    QFile junk(QDir(dir).filePath(library::kLibraryFileName));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a library at all\n");
  });
  Form1 &f = *app.form;
  app.ui.clear();
  QVERIFY(f.cboTubeType->count() > 25); // the starter set to choose from
  f.cmdMeasStart_Click(); // heater on
  FrmQTtriode *t = f.frmQTtriode();
  t->cmdTest->click();
  const QString ia = t->lblIa1->text();
  QVERIFY(ia != QStringLiteral("- - -"));
  app.ui.clear();
  f.cmdLibrary->click();
  QCOMPARE(app.ui.warnings().size(), 1);
  QVERIFY(app.ui.warnings()[0].contains(QStringLiteral("velmor-library.sqlite")));
  QVERIFY(app.ui.warnings()[0].contains(QStringLiteral("not a Velmor library")));
  QCOMPARE(t->lblIa1->text(), ia); // the figures stay in the window
  QVERIFY(t->cmdKeep->isEnabled());
  QFile junk(app.path(library::kLibraryFileName));
  QVERIFY(junk.open(QIODevice::ReadOnly));
  QCOMPARE(junk.readAll(), QByteArray("not a library at all\n"));
}

QTEST_MAIN(TestLibraryWindows)
#include "tst_librarywindows.moc"
