// SPDX-License-Identifier: GPL-3.0-or-later
// Recipes and history in the windows, against the in-process instrument: a type's recipes in
// the quick-test window's Tube box, one chosen (its centres set) and the test kept under it, a
// recipe at a set current refused; the library window's history of a tube for the recipe
// chosen, its change since the first test and "worn", and the worn threshold saved from the
// thresholds tab. The history plot is saved as a picture.
#include "Choose.h"
#include "RunRig.h"
#include "gui/FrmLibrary.h"
#include "gui/HistoryPlot.h"
#include "gui/QuickTestWindows.h"
#include "library/History.h"
#include "library/Recipe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace quicktest;

namespace {

QStringList Items(const QComboBox *box) {
  QStringList l;
  for (int i = 0; i < box->count(); ++i) l << box->itemText(i);
  return l;
}

std::unique_ptr<library::Library> OpenLibrary(const QString &dir) {
  QString error;
  auto lib = library::Library::Open(QDir(dir).filePath(library::kLibraryFileName), &error);
  if (!lib) qWarning("%s", qPrintable(error));
  return lib;
}

library::QuickResult Test(double ia, double gm, double va, double vg) {
  library::QuickResult q;
  q.kind = 1;
  q.va = va;
  q.vs = va;
  q.vg = vg;
  q.sections = {library::QuickSection{ia, std::nullopt, gm, {}, {}, {}, {}}, library::QuickSection{ia, std::nullopt, gm, {}, {}, {}, {}}};
  return q;
}

const QString kLow = QStringLiteral("12AX7 at 200 V");

} // namespace

class TestHistoryWindow : public QObject {
  Q_OBJECT
private slots:
  void recipeChosenAndKept();
  void historyInTheLibraryWindow();
};

void TestHistoryWindow::recipeChosenAndKept() {
  velmorsim::Options o = RigOptions();
  o.wiring = velmorsim::Wiring::Double;
  RunRig r(o);
  Form1 &f = r.f();
  r.heaterOn();
  FrmQTtriode *t = f.frmQTtriode();
  t->show();
  QVERIFY(!t->cboRecipe->isEnabled()); // no type, no recipe
  Choose(t->cboTubeType, QStringLiteral("12AX7"));
  QCOMPARE(t->cboRecipe->currentText(), QStringLiteral("12AX7 data sheet"));
  QCOMPARE(t->lblRecipe->text(), QStringLiteral("Va 250 V, Va2 250 V, Vg -2 V, steps 10/10/10 %"));
  {
    auto lib = OpenLibrary(r.app.dir.path());
    QVERIFY(lib);
    library::Recipe low = library::DataSheetRecipe(*lib->findType(QStringLiteral("12AX7")));
    low.id = 0;
    low.name = kLow;
    low.va = low.vs = 200;
    low.vg = -1.5;
    QString error;
    QVERIFY2(library::AddRecipe(*lib, low, &error), qPrintable(error));
    library::Recipe atCurrent = low;
    atCurrent.name = QStringLiteral("12AX7 at 1 mA");
    atCurrent.mode = library::RecipeMode::AtCurrent;
    atCurrent.iaMa = 1;
    QVERIFY2(library::AddRecipe(*lib, atCurrent, &error), qPrintable(error));
  }
  Choose(t->cboTubeType, QStringLiteral("12AX7")); // the list is read again with the type
  QCOMPARE(Items(t->cboRecipe), (QStringList{QString(), "12AX7 data sheet", "12AX7 at 1 mA", kLow}));

  // A recipe at a set current turns the search for the grid on; one that sets its grid, off.
  Choose(t->cboRecipe, QStringLiteral("12AX7 at 1 mA"));
  QVERIFY(r.ui().boxes.empty());
  QVERIFY(t->chkAtCurrent->isChecked());
  QCOMPARE(t->txtVa1->text(), QStringLiteral("200"));

  Choose(t->cboRecipe, kLow);
  QVERIFY(r.ui().boxes.empty());
  QVERIFY(!t->chkAtCurrent->isChecked());
  QCOMPARE(t->txtVa1->text(), QStringLiteral("200"));
  QCOMPARE(t->txtVa2->text(), QStringLiteral("200"));
  QCOMPARE(t->txtVg->text(), QStringLiteral("-1.5"));
  t->cmdTest->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  t->txtTubeLabel->setText(QStringLiteral("R1"));
  t->cmdKeep->click();
  // Its centres changed after the choice: the test is no longer the recipe's.
  TypeAndEnter(t->txtVg, QStringLiteral("-1"));
  t->cmdTest->click();
  t->txtTubeLabel->setText(QStringLiteral("R1"));
  t->cmdKeep->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  SaveScreenshot(t, QStringLiteral("recipe-quicktest-triode"));

  auto lib = OpenLibrary(r.app.dir.path());
  const auto tests = lib->tests(QStringLiteral("R1"));
  QCOMPARE(tests.size(), size_t(2));
  QCOMPARE(tests[0].recipe, kLow);
  QCOMPARE(tests[0].quick->va, 200.0);
  QCOMPARE(tests[1].recipe, QString());
}

void TestHistoryWindow::historyInTheLibraryWindow() {
  AppFixture app;
  Form1 &f = *app.form;
  app.ui.clear();
  {
    auto lib = OpenLibrary(app.dir.path());
    QVERIFY(lib);
    library::Recipe low = library::DataSheetRecipe(*lib->findType(QStringLiteral("12AX7")));
    low.name = kLow;
    low.va = low.vs = 200;
    low.vg = -1.5;
    QString error;
    QVERIFY2(library::AddRecipe(*lib, low, &error), qPrintable(error));
    const QDateTime when(QDate(2026, 1, 10), QTime(10, 0), Qt::UTC);
    const QStringList setup{QStringLiteral(" 0             type")};
    // Four tests of the low recipe over a year, gm falling to 70 %; one of the data sheet's.
    const double gms[4] = {1.5, 1.45, 1.3, 1.05};
    for (int k = 0; k < 4; ++k)
      QVERIFY(lib->keepQuick(QStringLiteral("W1"), QStringLiteral("12AX7"), {}, Test(0.8 * (0.9 + gms[k] / 15), gms[k], 200, -1.5),
                             setup, when.addDays(k * 120), &error, kLow));
    QVERIFY(lib->keepQuick(QStringLiteral("W1"), QStringLiteral("12AX7"), {}, Test(1.2, 1.6, 250, -2), setup, when.addDays(10), &error));
  }
  FrmLibrary *w = f.frmLibrary();
  w->Refresh();
  w->show();
  QCOMPARE(w->grdTubes->rowCount(), 1);
  w->grdTubes->selectRow(0);
  // The latest test's recipe first: the low one.
  QCOMPARE(Items(w->cboHistoryRecipe), (QStringList{kLow, "12AX7 data sheet"}));
  QCOMPARE(w->cboHistoryRecipe->currentText(), kLow);
  QCOMPARE(w->plotHistory->history().tests.size(), size_t(4));
  QCOMPARE(w->lblHistoryChange->text(), QStringLiteral("Since the first: gm -30.0 %, Ia -3.0 %"));
  QCOMPARE(w->lblWorn->text(), QStringLiteral("worn"));
  const QImage plot = w->plotHistory->grab().toImage();
  QVERIFY(!plot.isNull());
  QVERIFY(plot.save(QStringLiteral(VELMOR_ARTIFACTS "/library-history-plot.png")));
  SaveScreenshot(w, QStringLiteral("library-history"));

  Choose(w->cboHistoryRecipe, QStringLiteral("12AX7 data sheet"));
  QCOMPARE(w->plotHistory->history().tests.size(), size_t(1));
  QCOMPARE(w->lblHistoryChange->text(), QStringLiteral("One test of this recipe"));
  QCOMPARE(w->lblWorn->text(), QStringLiteral("not worn"));

  // A threshold of 35 %: a fall of 30 % is no longer wear. The choice of recipe stays.
  Choose(w->cboHistoryRecipe, kLow);
  QCOMPARE(w->spnWornAbove->value(), 20.0);
  w->spnWornAbove->setValue(35);
  w->cmdSaveThresholds->click();
  QVERIFY2(app.ui.boxes.empty(), qPrintable(app.ui.texts().join(" | ")));
  QCOMPARE(w->cboHistoryRecipe->currentText(), kLow);
  QCOMPARE(w->lblWorn->text(), QStringLiteral("not worn"));
  QCOMPARE(library::WornThreshold(*OpenLibrary(app.dir.path())), 35.0);
  w->spnWornAbove->setValue(0);
  w->Refresh();
  QCOMPARE(w->spnWornAbove->value(), 35.0);
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
