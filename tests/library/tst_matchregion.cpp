// SPDX-License-Identifier: GPL-3.0-or-later
// The matching window over a lot with kept families: ten simulated 12AX7s of one batch (each
// its own scatter of the simulator's law), each kept with a quick test and an anode family,
// one of them judged "replace" and one sold, beside two 12AU7s. The window opens on the type
// with the most tubes in stock, leaves out the sold tube and the one to replace and says so,
// matches over a box of the families as the matching itself does, draws the lot (saved as PNG
// and SVG) and a chosen group's families over one another in the main plot; Label groups marks
// the grouped tubes reserved, and the library window sets a tube's stock state.
#include "MatchExhaustive.h"
#include "RunRig.h"
#include "gui/FrmLibrary.h"
#include "gui/FrmMatch.h"
#include "gui/PlotCanvas.h"
#include "library/MatchLot.h"
#include "library/SessionRecords.h"
#include "velmorsim/TubeModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

namespace {

void Choose(QComboBox *box, int i) {
  box->setCurrentIndex(i);
  emit box->activated(i);
}

// Tube `seed` of the batch: its quick test at the data-sheet point and its anode family (Va
// 20 to 300 V, Vg -4 to 0 V every 0.5 V) as the simulator's law gives them.
library::QuickResult Quick(unsigned seed) {
  library::QuickResult q;
  q.kind = 1;
  q.va = 250, q.vs = 250, q.vg = -2;
  for (int s = 0; s < 2; ++s) {
    const velmorsim::TubeParams p = velmorsim::sampleOfType(velmorsim::tubeParams(velmorsim::Tube::T12AX7), seed, s);
    library::QuickSection sec;
    sec.iaMa = velmorsim::triodeCurrent(p, 250, -2);
    sec.gm = (velmorsim::triodeCurrent(p, 250, -1.8) - velmorsim::triodeCurrent(p, 250, -2.2)) / 0.4;
    q.sections.push_back(sec);
  }
  q.verdict = library::Verdict::Good;
  return q;
}

library::FamilyResult Family(unsigned seed) {
  const velmorsim::TubeParams p = velmorsim::sampleOfType(velmorsim::tubeParams(velmorsim::Tube::T12AX7), seed, 0);
  library::FamilyResult f;
  int curve = 0;
  for (double vg = -4; vg <= 0.001; vg += 0.5) {
    ++curve;
    for (double va = 20; va <= 300.001; va += 10)
      f.rows.push_back(MatrixRow{double(curve), velmorsim::triodeCurrent(p, va, vg), 0.0, 6.3, vg, 200.0, va});
  }
  return f;
}

} // namespace

class TestMatchRegion : public QObject {
  Q_OBJECT
private slots:
  void lotWithFamilies();
};

void TestMatchRegion::lotWithFamilies() {
  RunRig r;
  Form1 &f = r.f();
  // The families' set-up: an anode family, Va swept, one curve per grid voltage.
  f.cboMeasType->setCurrentIndex(2);
  TypeAndEnter(f.txtMeasStop, QStringLiteral("300"));
  const QStringList setup = library::SetupLinesOf(f.session());
  QString error;
  {
    auto lib = library::Library::Open(r.app.path(library::kLibraryFileName), &error);
    QVERIFY2(lib, qPrintable(error));
    const QDateTime at = QDateTime::currentDateTimeUtc();
    for (unsigned seed = 1; seed <= 10; ++seed) {
      const QString label = QStringLiteral("M%1").arg(seed);
      library::QuickResult q = Quick(seed);
      if (seed == 9) q.verdict = library::Verdict::Replace;
      QVERIFY2(lib->keepQuick(label, QStringLiteral("12AX7"), {}, q, {}, at, &error), qPrintable(error));
      QVERIFY2(lib->keepFamily(label, QStringLiteral("12AX7"), {}, Family(seed), setup, at.addSecs(1), &error), qPrintable(error));
    }
    QVERIFY(lib->setStock(QStringLiteral("M10"), match::Stock::Sold, &error));
    for (const char *label : {"U1", "U2"})
      QVERIFY(lib->keepQuick(QString::fromLatin1(label), QStringLiteral("12AU7"), {}, Quick(1), {}, at, &error));
  }

  f.cmdLibrary->click();
  FrmLibrary *l = f.frmLibrary();
  l->cmdMatch->click();
  FrmMatch *m = l->frmMatch();
  QVERIFY(m->isVisible());
  QCOMPARE(m->cboMatchType->currentText(), QStringLiteral("12AX7")); // the most tubes in stock
  QVERIFY(!m->chkKeepReplace->isChecked());
  QCOMPARE(m->txtTolIs->text(), QStringLiteral("10"));

  // Over a box of the families.
  Choose(m->cboRegion, 1);
  QVERIFY(m->txtRegion->isEnabled());
  m->txtRegion->setText(QStringLiteral("va=100..300,vg=-3"));
  m->cmdMatchRun->click();
  QCOMPARE(r.ui().warnings().size(), 1);
  QVERIFY2(r.ui().warnings()[0].startsWith(QStringLiteral("The region cannot be read: ")), qPrintable(r.ui().warnings()[0]));
  r.ui().clear();
  m->txtRegion->setText(QStringLiteral("va=100..300,vg=-3..-1"));
  m->txtTolIa->setText(QStringLiteral("6"));
  m->txtTolGm->setText(QStringLiteral("6"));
  m->cmdMatchRun->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));

  auto lib = library::Library::Open(r.app.path(library::kLibraryFileName), &error, false);
  const auto lot = library::MatchLot(*lib, QStringLiteral("12AX7"), &error, true);
  QVERIFY(lot);
  match::Options o;
  o.tolIaPercent = o.tolGmPercent = 6;
  o.region = match::ParseRegion(match::Region::Kind::Box, QStringLiteral("va=100..300,vg=-3..-1"), &error);
  o.leaveOutReplace = true;
  const match::Selection sel = match::SelectComparable(*lot, o);
  QCOMPARE(int(sel.comparable.size()), 8);
  match::Compatibility c(8);
  for (int a = 0; a < 8; ++a)
    for (int b = a + 1; b < 8; ++b) {
      const int ta = sel.comparable[size_t(a)], tb = sel.comparable[size_t(b)];
      if (const auto mm = match::PairMismatch((*lot)[size_t(ta)], (*lot)[size_t(tb)], o, sel.region.get(), ta, tb)) c.set(a, b, *mm);
    }
  const ExhaustiveBest best = ExhaustiveSearch(c, 2);
  QCOMPARE(int(m->result().groups.size()), best.count);
  QVERIFY(std::abs(m->result().totalSpread - best.total) < 1e-9);
  QVERIFY(best.count >= 2);
  QVERIFY2(m->lblLeftOut->text().contains(QStringLiteral("2 tubes left out: 1 not in stock, 1 to be replaced: M10 (not in stock), M9 (to be replaced)")),
           qPrintable(m->lblLeftOut->text()));
  QCOMPARE(m->tblGroups->item(0, 1)->text(), QString::number(m->result().groups[0].spread * 100, 'f', 1));

  // The picture: every compared tube's two sections, the groups in their colours.
  const match::Scatter &s = m->picScatter->scatter();
  QCOMPARE(int(s.points.size()), 2 * 10);
  QCOMPARE(s.groups.size(), qsizetype(best.count));
  SaveScreenshot(m, QStringLiteral("match-scatter-window"));
  const QString png = r.app.path(QStringLiteral("lot.png")), svg = r.app.path(QStringLiteral("lot.svg"));
  r.ui().fileNames = {png, svg};
  m->cmdSavePng->click();
  m->cmdSaveSvg->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  const QImage image(png);
  QCOMPARE(image.size(), m->picScatter->size() * 2);
  // The first group's colour is in the picture.
  const QColor first = match::GroupColor(0);
  bool found = false;
  for (int y = 0; y < image.height() && !found; ++y)
    for (int x = 0; x < image.width() && !found; ++x) found = image.pixelColor(x, y) == first;
  QVERIFY(found);
  QFile file(svg);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray svgText = file.readAll();
  QVERIFY(svgText.contains("<svg") && svgText.contains("gm (mA/V)"));
  image.save(QStringLiteral(VELMOR_ARTIFACTS "/match-scatter.png"));

  // The first group's families over one another in the main plot, the box shaded.
  QVERIFY(!m->cmdShowFamilies->isEnabled());
  m->tblGroups->selectRow(1);
  QVERIFY(m->cmdShowFamilies->isEnabled());
  m->cmdShowFamilies->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  const Session &session = f.session();
  QVERIFY(session.matchOverlay);
  QCOMPARE(session.setup.intSweepCol, int16_t(6));
  QStringList shown;
  for (const auto &member : session.matchOverlay->members) shown << member.label;
  QCOMPARE(shown, m->result().groups[0].labels);
  QVERIFY(session.matchOverlay->region);
  // Each member's colour is on the plot.
  const QImage plot = f.picScreen->grab().toImage();
  for (const auto &member : session.matchOverlay->members) {
    bool seen = false;
    for (int y = 0; y < plot.height() && !seen; ++y)
      for (int x = 0; x < plot.width() && !seen; ++x) seen = plot.pixelColor(x, y) == member.color;
    QVERIFY2(seen, qPrintable(member.label));
  }
  SaveScreenshot(&f, QStringLiteral("match-group-families"));

  // The tube to replace kept when asked; the sold one never.
  m->chkKeepReplace->click();
  m->cmdMatchRun->click();
  QVERIFY(m->lblLeftOut->text().contains(QStringLiteral("1 tube left out: 1 not in stock: M10 (not in stock)")));
  m->chkKeepReplace->click();

  // Label groups, and the grouped tubes reserved: matched again, they are not in stock.
  m->cmdMatchRun->click();
  const QStringList grouped = [&] {
    QStringList g;
    for (const match::Group &group : m->result().groups) g << group.labels;
    return g;
  }();
  m->chkReserve->click();
  m->cmdLabelGroups->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  for (const library::TubeSummary &t : lib->list(QStringLiteral("12AX7")))
    QCOMPARE(t.stock == match::Stock::Reserved, grouped.contains(t.label));
  m->cmdMatchRun->click();
  for (const QString &label : grouped) QVERIFY(m->lblLeftOut->text().contains(label + QStringLiteral(" (not in stock)")));

  // A type without tubes says so.
  m->cboMatchType->setCurrentIndex(m->cboMatchType->findText(QStringLiteral("EL84")));
  Choose(m->cboRegion, 0);
  m->cmdMatchRun->click();
  QCOMPARE(m->lblLeftOut->text(), QStringLiteral("No tubes of type EL84 in the library."));

  // The library window sets a tube's stock state and shows it.
  l->Refresh();
  int row = -1;
  for (int k = 0; k < l->grdTubes->rowCount(); ++k)
    if (l->grdTubes->item(k, 0)->text() == QStringLiteral("U1")) row = k;
  QVERIFY(row >= 0);
  l->grdTubes->selectRow(row);
  QVERIFY(l->cboStock->isEnabled());
  QCOMPARE(l->cboStock->currentText(), QStringLiteral("in stock"));
  Choose(l->cboStock, 2);
  QCOMPARE(lib->tube(QStringLiteral("U1"))->stock, match::Stock::Sold);
  QCOMPARE(l->grdTubes->item(row, 8)->text(), QStringLiteral("sold"));
}

QTEST_MAIN(TestMatchRegion)
#include "tst_matchregion.moc"
