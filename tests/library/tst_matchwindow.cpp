// SPDX-License-Identifier: GPL-3.0-or-later
// The matching window on a simulated lot: eight 12AX7s of one batch (each its own scatter of
// the simulator's tube) quick-tested in the window and kept, and a ninth test at another grid
// voltage. Opened from the library window, it shows the best pairs and quads with each member's
// figures and balance, says which tube it left out and why, labels the tubes' records with the
// groups and saves the groups as CSV.
#include "Choose.h"
#include "MatchExhaustive.h"
#include "RunRig.h"
#include "gui/FrmLibrary.h"
#include "gui/FrmMatch.h"
#include "gui/QuickTestWindows.h"
#include "library/MatchLot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

using namespace quicktest;

namespace {

struct Kept {
  QString label;
  library::QuickResult quick;
  QStringList setup;
};

// Tube `seed` of the batch, tested at the 12AX7's data-sheet point (and, when `alsoAt` is
// given, once more at that grid voltage) in the quick-test window and kept.
void TestOne(unsigned seed, std::vector<Kept> &kept, std::optional<double> alsoAt = std::nullopt) {
  velmorsim::Options o = RigOptions();
  o.wiring = velmorsim::Wiring::Double;
  o.spreadSeed = seed;
  RunRig r(o);
  r.heaterOn();
  FrmQTtriode *t = r.f().frmQTtriode();
  Choose(t->cboTubeType, QStringLiteral("12AX7"));
  QStringList labels{QStringLiteral("M%1").arg(seed)};
  t->cmdTest->click();
  t->txtTubeLabel->setText(labels[0]);
  t->cmdKeep->click();
  if (alsoAt) {
    TypeAndEnter(t->txtVg, QString::number(*alsoAt));
    t->cmdTest->click();
    labels << QStringLiteral("M%1b").arg(seed);
    t->txtTubeLabel->setText(labels[1]);
    t->cmdKeep->click();
  }
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  QString error;
  auto lib = library::Library::Open(r.app.path(library::kLibraryFileName), &error, false);
  QVERIFY2(lib, qPrintable(error));
  for (const QString &label : labels) {
    const auto tests = lib->tests(label);
    QCOMPARE(tests.size(), size_t(1));
    kept.push_back({label, *tests[0].quick, tests[0].setupLines});
  }
}

} // namespace

class TestMatchWindow : public QObject {
  Q_OBJECT
private slots:
  void simulatedLot();
};

void TestMatchWindow::simulatedLot() {
  std::vector<Kept> kept;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    TestOne(seed, kept, seed == 8 ? std::optional<double>(-1.5) : std::nullopt);
    if (QTest::currentTestFailed()) return;
  }
  RunRig r;
  Form1 &f = r.f();
  {
    QString error;
    auto lib = library::Library::Open(r.app.path(library::kLibraryFileName), &error);
    QVERIFY2(lib, qPrintable(error));
    for (const Kept &k : kept)
      QVERIFY2(lib->keepQuick(k.label, QStringLiteral("12AX7"), {}, k.quick, k.setup, QDateTime::currentDateTimeUtc(), &error),
               qPrintable(error));
  }
  f.cmdLibrary->click();
  FrmLibrary *l = f.frmLibrary();
  QVERIFY(l->isVisible());
  Choose(l->cboTypeFilter, QStringLiteral("12AX7"));
  l->cmdMatch->click();
  FrmMatch *m = l->frmMatch();
  QVERIFY(m->isVisible());
  QCOMPARE(m->objectName(), QStringLiteral("frmMatch"));
  QCOMPARE(m->cboMatchType->currentText(), QStringLiteral("12AX7")); // the library's filter
  QVERIFY(m->optPairs->isChecked());
  QCOMPARE(m->txtTolIa->text(), QStringLiteral("5"));
  QCOMPARE(m->txtTolGm->text(), QStringLiteral("5"));
  QCOMPARE(m->cmdMatchRun->text(), QStringLiteral("Match"));
  QCOMPARE(m->cmdLabelGroups->text(), QStringLiteral("Label groups"));
  QCOMPARE(m->cmdExportCsv->text(), QStringLiteral("Export CSV"));

  // A tolerance that is no number: a message, and nothing matched.
  m->txtTolIa->setText(QStringLiteral("five"));
  m->cmdMatchRun->click();
  QCOMPARE(r.ui().warnings().size(), 1);
  QCOMPARE(m->tblGroups->rowCount(), 0);
  r.ui().clear();

  m->txtTolIa->setText(QStringLiteral("6"));
  m->txtTolGm->setText(QStringLiteral("6"));
  // The yardstick: every grouping of the kept lot tried.
  QString error;
  auto lib = library::Library::Open(r.app.path(library::kLibraryFileName), &error, false);
  const auto lot = library::MatchLot(*lib, QStringLiteral("12AX7"), &error);
  QVERIFY(lot);
  match::Options o;
  o.tolIaPercent = o.tolGmPercent = 6;
  const match::Selection sel = match::SelectComparable(*lot, o);
  QCOMPARE(int(sel.comparable.size()), 8);
  match::Compatibility c(8);
  for (int a = 0; a < 8; ++a)
    for (int b = a + 1; b < 8; ++b)
      if (const auto mm = match::PairMismatch((*lot)[size_t(sel.comparable[size_t(a)])], (*lot)[size_t(sel.comparable[size_t(b)])], o))
        c.set(a, b, *mm);

  for (QRadioButton *opt : {m->optQuads, m->optPairs}) {
    opt->click();
    m->cmdMatchRun->click();
    QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
    const int size = opt == m->optPairs ? 2 : 4;
    const ExhaustiveBest best = ExhaustiveSearch(c, size);
    const match::Result &res = m->result();
    QCOMPARE(int(res.groups.size()), best.count);
    QVERIFY(std::abs(res.totalSpread - best.total) < 1e-9);
    // One row per member; the group's name and spread on its first.
    QCOMPARE(m->tblGroups->rowCount(), best.count * size);
    for (int g = 0; g < best.count; ++g) {
      QCOMPARE(m->tblGroups->item(g * size, 0)->text(), QStringLiteral("%1%2").arg(size == 2 ? 'P' : 'Q').arg(g + 1));
      QCOMPARE(m->tblGroups->item(g * size, 1)->text(), QString::number(res.groups[size_t(g)].spread * 100, 'f', 1));
      for (int k = 0; k < size; ++k) {
        QCOMPARE(m->tblGroups->item(g * size + k, 2)->text(), res.groups[size_t(g)].labels[k]);
        QVERIFY(m->tblGroups->item(g * size + k, 3)->text().contains(QStringLiteral(" / "))); // both sections
        QVERIFY(!m->tblGroups->item(g * size + k, 5)->text().isEmpty());                   // the balance
      }
    }
    QVERIFY2(m->lblLeftOut->text().contains(QStringLiteral("1 tube left out: 1 tested at other conditions: M8b (tested at other conditions)")),
             qPrintable(m->lblLeftOut->text()));
    if (!res.left.isEmpty())
      QVERIFY(m->lblLeftOut->text().contains(QStringLiteral("Left over: ") + res.left.join(QStringLiteral(", "))));
    if (size == 2) QVERIFY(best.count >= 2);
  }
  SaveScreenshot(m, QStringLiteral("match-window"));

  m->cmdLabelGroups->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  for (const library::TubeSummary &t : lib->list()) {
    QString expected;
    for (const match::Group &g : m->result().groups)
      if (g.labels.contains(t.label)) expected = g.name;
    QCOMPARE(t.group, expected);
  }

  const QString csv = r.app.path(QStringLiteral("matched.csv"));
  r.ui().fileNames.push_back(csv);
  m->cmdExportCsv->click();
  QFile file(csv);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QStringList rows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  QCOMPARE(rows.first(), QStringLiteral("group,spread_pct,label,ia1_ma,gm1_ma_per_v,ia2_ma,gm2_ma_per_v,is_ma,balance_pct,unbalanced"));
  QCOMPARE(rows.size(), 1 + 8); // every compared tube, grouped or left over
  // The figures as the window shows them.
  const match::Group &p1 = m->result().groups[0];
  const QStringList cells = rows[1].split(QLatin1Char(','));
  QCOMPARE(cells[0], QStringLiteral("P1"));
  QCOMPARE(cells[1], m->tblGroups->item(0, 1)->text());
  QCOMPARE(cells[2], p1.labels[0]);
  QCOMPARE(cells[3] + QStringLiteral(" / ") + cells[5], m->tblGroups->item(0, 3)->text());
  QCOMPARE(cells[4] + QStringLiteral(" / ") + cells[6], m->tblGroups->item(0, 4)->text());
  QCOMPARE(cells[7], QString()); // no screen
  QCOMPARE(cells[8] + (cells[9] == QStringLiteral("yes") ? QStringLiteral(" unbalanced") : QString()), m->tblGroups->item(0, 5)->text());
}

QTEST_MAIN(TestMatchWindow)
#include "tst_matchwindow.moc"
