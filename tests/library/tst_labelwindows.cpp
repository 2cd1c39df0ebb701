// SPDX-License-Identifier: GPL-3.0-or-later
// Labels and the lot report from the windows: the tubes chosen in the library window on 62 mm
// labels, a message when none is chosen, and in the matching window the lot report of the
// groups shown and the labels of the chosen group, under the group the matching gave it.
#include "Fixture.h"
#include "gui/FrmLibrary.h"
#include "gui/FrmMatch.h"
#include "library/Library.h"

#include <QComboBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

namespace {

const QDateTime kWhen = QDateTime(QDate(2026, 5, 4), QTime(12, 0), Qt::UTC);

library::QuickResult Triode(double ia, double gm) {
  library::QuickResult q;
  q.kind = 1;
  q.va = 250;
  q.vs = 250;
  q.vg = -2;
  q.sections = {library::QuickSection{ia, std::nullopt, gm, 62500, 100, std::nullopt, std::nullopt},
                library::QuickSection{ia * 0.98, std::nullopt, gm * 0.98, 64000, 98, std::nullopt, std::nullopt}};
  return q;
}

// A1 and A2 pair; A3 is far from both.
void MakeLibrary(const QString &dir) {
  QString error;
  auto lib = library::Library::Open(QDir(dir).filePath(library::kLibraryFileName), &error);
  QVERIFY2(lib, qPrintable(error));
  const struct {
    const char *label;
    double ia, gm;
  } tubes[] = {{"A1", 1.2, 1.6}, {"A2", 1.21, 1.61}, {"A3", 0.8, 1.1}};
  for (const auto &t : tubes)
    QVERIFY2(lib->keepQuick(QString::fromLatin1(t.label), QStringLiteral("12AX7"), {}, Triode(t.ia, t.gm), {}, kWhen, &error),
             qPrintable(error));
}

QString PdfText(const QString &pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  p.waitForFinished();
  return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

int Pages(const QString &pdf) {
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {pdf});
  p.waitForFinished();
  const QString info = QString::fromUtf8(p.readAllStandardOutput());
  const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class TestLabelWindows : public QObject {
  Q_OBJECT
private slots:
  void labelsAndLotReport();
};

void TestLabelWindows::labelsAndLotReport() {
  AppFixture app(nullptr, [](const QString &dir) { MakeLibrary(dir); });
  Form1 &f = *app.form;
  app.ui.clear(); // the new calibration file's notice at start-up
  f.cmdLibrary->click();
  FrmLibrary *l = f.frmLibrary();
  QVERIFY(l->isVisible());
  QCOMPARE(l->grdTubes->rowCount(), 3);

  // Two tubes chosen, one label each on the roll.
  l->grdTubes->clearSelection();
  for (int row : {0, 2})
    l->grdTubes->selectionModel()->select(l->grdTubes->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QCOMPARE(l->cboLabelLayout->count(), 2);
  SaveScreenshot(l, QStringLiteral("library-window-labels"));
  l->cboLabelLayout->setCurrentIndex(1);
  app.ui.fileNames.push_back(app.path("chosen.pdf"));
  l->cmdLabels->click();
  QVERIFY2(app.ui.boxes.empty(), qPrintable(app.ui.texts().join(" | ")));
  QCOMPARE(app.ui.dialogs.back().filter, QStringLiteral("PDF (*.pdf)"));
  QCOMPARE(app.ui.dialogs.back().defaultSuffix, QStringLiteral("pdf"));
  QCOMPARE(Pages(app.path("chosen.pdf")), 2);
  QString text = PdfText(app.path("chosen.pdf"));
  QVERIFY2(text.contains(QStringLiteral("A1 12AX7")) && text.contains(QStringLiteral("A3 12AX7")) && !text.contains(QStringLiteral("A2")),
           qPrintable(text));

  // None chosen: said, and no dialog.
  l->grdTubes->clearSelection();
  const size_t dialogs = app.ui.dialogs.size();
  l->cmdLabels->click();
  QCOMPARE(app.ui.warnings(), QStringList{QStringLiteral("Choose the tubes to label")});
  QCOMPARE(app.ui.dialogs.size(), dialogs);
  app.ui.clear();

  l->cmdMatch->click();
  FrmMatch *m = l->frmMatch();
  QVERIFY(m->isVisible());
  QVERIFY(!m->cmdLabels->isEnabled());
  QVERIFY(!m->cmdReport->isEnabled());
  m->cmdMatchRun->click();
  QCOMPARE(m->result().groups.size(), size_t(1));
  QVERIFY(m->cmdLabels->isEnabled());
  QVERIFY(m->cmdReport->isEnabled());
  SaveScreenshot(m, QStringLiteral("match-window-labels-report"));

  app.ui.fileNames.push_back(app.path("lot.pdf"));
  m->cmdReport->click();
  QVERIFY2(app.ui.boxes.empty(), qPrintable(app.ui.texts().join(" | ")));
  QVERIFY(app.ui.dialogs.back().directory.endsWith(QStringLiteral("/12AX7-lot.pdf")));
  text = PdfText(app.path("lot.pdf"));
  for (const char *want : {"Lot report: 12AX7, 1 pair", "P1 spread", "A1 1.200 1.600 1.176 1.568", "A2 1.210 1.610", "Left over: 1", "A3 0.800 1.100"})
    QVERIFY2(text.contains(QString::fromLatin1(want)), qPrintable(QStringLiteral("%1 missing from:\n%2").arg(QString::fromLatin1(want), text)));

  // The group's labels before the groups are written to the library: the matching's name on them.
  m->tblGroups->selectRow(0);
  m->cboLabelLayout->setCurrentIndex(0);
  app.ui.fileNames.push_back(app.path("p1.pdf"));
  m->cmdLabels->click();
  QVERIFY2(app.ui.boxes.empty(), qPrintable(app.ui.texts().join(" | ")));
  QCOMPARE(Pages(app.path("p1.pdf")), 1);
  text = PdfText(app.path("p1.pdf"));
  QVERIFY2(text.contains(QStringLiteral("A1 12AX7")) && text.contains(QStringLiteral("A2 12AX7")) && !text.contains(QStringLiteral("A3")) &&
               text.count(QStringLiteral("Group P1")) == 2,
           qPrintable(text));

  // A cancelled dialog writes nothing.
  m->cmdReport->click();
  QVERIFY(app.ui.boxes.empty());
}

QTEST_MAIN(TestLabelWindows)
#include "tst_labelwindows.moc"
