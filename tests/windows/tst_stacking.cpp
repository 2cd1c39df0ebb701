// SPDX-License-Identifier: GPL-3.0-or-later
// The windows a user works in stay where the work is: the tool windows belong to the main
// window (or the library window), a box or file dialog belongs to the window that asked and
// gives the focus back to it, and a window opened for the first time keeps clear of the main
// window's set-up panel where the screen has room. Real boxes and dialogs here (closed by a
// timer), on the offscreen platform's 1024 x 700 screen.
#include "Fixture.h"
#include "gui/Form1.h"
#include "gui/FrmLibrary.h"
#include "gui/FrmMatch.h"
#include "gui/WindowPlacement.h"
#include "library/Library.h"
#include "ui/QtBackend.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The window program's own boxes and dialogs for the time of a test, instead of the script.
struct RealBoxes {
  explicit RealBoxes(ScriptedUi &scripted) : m_scripted(scripted) {
    ui::install(nullptr);
    ui::installWindowsBackend();
  }
  ~RealBoxes() { ui::install(&m_scripted); }
  ScriptedUi &m_scripted;
};

// What a box or dialog that comes up was parented to, its text; it is then closed.
struct Seen {
  QPointer<QWidget> parent;
  QString text;
  bool dialog = false;
};

// Runs `action`, which brings up one modal box or dialog; the box is recorded and closed as
// soon as it is up (a user's OK or Cancel).
Seen Answer(const std::function<void()> &action) {
  Seen seen;
  QTimer t;
  t.setInterval(10);
  QObject::connect(&t, &QTimer::timeout, [&] {
    QWidget *m = QApplication::activeModalWidget();
    if (!m) return;
    seen.parent = m->parentWidget();
    if (auto *box = qobject_cast<QMessageBox *>(m)) {
      seen.text = box->text();
      box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
    } else if (auto *d = qobject_cast<QFileDialog *>(m)) {
      seen.dialog = true;
      d->reject();
    } else {
      m->close();
    }
    t.stop();
  });
  t.start();
  action();
  t.stop();
  settle();
  return seen;
}

// A kept double-triode quick test at the data sheet's point with these figures.
library::QuickResult Quick(double ia1, double gm1, double ia2, double gm2) {
  library::QuickResult q;
  q.kind = 1;
  q.va = 250;
  q.vs = 250;
  q.vg = -2;
  q.sections = {library::QuickSection{ia1, std::nullopt, gm1, 62500, 100, ia1 / 1.2 * 100, gm1 / 1.6 * 100},
                library::QuickSection{ia2, std::nullopt, gm2, 62500, 100, ia2 / 1.2 * 100, gm2 / 1.6 * 100}};
  q.atReference = true;
  q.verdict = library::Verdict::Good;
  q.balance = 0.02;
  return q;
}

void KeepLot(Form1 &f) {
  library::Library *lib = f.tubeLibrary(true, true);
  QVERIFY(lib);
  const double figures[8][2] = {{1.21, 1.62}, {1.05, 1.44}, {1.19, 1.60}, {1.30, 1.71},
                                {1.07, 1.46}, {1.20, 1.61}, {1.31, 1.70}, {1.06, 1.45}};
  QString error;
  for (int k = 0; k < 8; ++k) {
    const double ia = figures[k][0], gm = figures[k][1];
    QVERIFY2(lib->keepQuick(QStringLiteral("T%1").arg(k + 1), QStringLiteral("12AX7"), {}, Quick(ia, gm, ia * 1.01, gm * 0.99), {},
                            QDateTime::currentDateTimeUtc(), &error),
             qPrintable(error));
  }
}

QRect Global(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The screen as a person would see it: each visible window drawn where it stands, the main
// window first, then the others in the order they were raised.
QImage Screen(const QList<QWidget *> &bottomToTop) {
  QImage img(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
  img.fill(Qt::darkGray);
  QPainter p(&img);
  for (QWidget *w : bottomToTop)
    if (w && w->isVisible()) p.drawPixmap(w->geometry().topLeft(), w->grab());
  return img;
}

} // namespace

class TestStacking : public QObject {
  Q_OBJECT
private slots:
  void clearOfTheControls_data();
  void clearOfTheControls();
  void toolWindowsOfTheirOwner();
  void boxesBelongToTheWindowThatAsked();
  void libraryAndMatchOverAMaximisedMainWindow();
};

void TestStacking::clearOfTheControls_data() {
  QTest::addColumn<QRect>("screen");
  QTest::addColumn<QRect>("mainFrame");
  QTest::addColumn<QRect>("plot");
  QTest::addColumn<QRect>("controls");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QRect>("want");
  const QRect small(0, 0, 1024, 700), large(0, 0, 1600, 1000);
  // The main window maximised: the set-up panel on the left, the plot top right.
  const QRect mainSmall = small, plotSmall(393, 24, 551, 361), panelSmall(6, 4, 330, 624);
  const QRect mainLarge = large, plotLarge(393, 24, 1127, 661), panelLarge(6, 4, 330, 924);
  // Nowhere beside: off the panel and the plot, below the plot.
  QTest::newRow("a small window on a small screen") << small << mainSmall << plotSmall << panelSmall << QSize(380, 240)
                                                    << QRect(644, 460, 380, 240);
  // Wider than the room right of the panel: as little of the panel as can be, then of the plot.
  QTest::newRow("the library on a small screen") << small << mainSmall << plotSmall << panelSmall << QSize(860, 560)
                                                 << QRect(164, 140, 860, 560);
  QTest::newRow("the library on a large screen") << large << mainLarge << plotLarge << panelLarge << QSize(860, 560)
                                                 << QRect(740, 440, 860, 560);
  // Without controls named the placement is as before: off the plot first.
  QTest::newRow("no controls given") << small << mainSmall << plotSmall << QRect() << QSize(380, 240) << QRect();
}

void TestStacking::clearOfTheControls() {
  QFETCH(QRect, screen);
  QFETCH(QRect, mainFrame);
  QFETCH(QRect, plot);
  QFETCH(QRect, controls);
  QFETCH(QSize, size);
  QFETCH(QRect, want);
  const QRect got = placement::PlaceBeside(size, mainFrame, plot, screen, controls);
  if (want.isNull()) {
    QCOMPARE(got.intersected(plot), QRect());
    return;
  }
  QCOMPARE(got, want);
}

void TestStacking::toolWindowsOfTheirOwner() {
  AppFixture f;
  f.form->show();
  settle();
  KeepLot(*f.form);
  f.form->cmdLibrary->click();
  settle();
  auto *lib = f.form->findChild<FrmLibrary *>();
  QVERIFY(lib && lib->isVisible());
  lib->cmdMatch->click();
  settle();
  auto *match = lib->findChild<FrmMatch *>();
  QVERIFY(match && match->isVisible());
  f.form->cmdQT->click();
  f.form->findChild<QPushButton *>(QStringLiteral("cmdDebugCom"))->click();
  f.form->findChild<QPushButton *>(QStringLiteral("cmdModel"))->click();
  f.form->findChild<QPushButton *>(QStringLiteral("cmdDesigner"))->click();
  settle();
  // Each stays above the window it belongs to: a tool window of it.
  const std::pair<const char *, QWidget *> owned[] = {{"frmLibrary", f.form.get()}, {"frmMatch", lib},
                                                      {"frmQTtriode", f.form.get()}, {"frmCom", f.form.get()},
                                                      {"frmModel", f.form.get()}, {"frmDesigner", f.form.get()}};
  for (const auto &[name, owner] : owned) {
    QWidget *w = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets())
      if (t->objectName() == QLatin1String(name) && t->isVisible()) w = t;
    QVERIFY2(w, name);
    QVERIFY2(w->windowType() == Qt::Tool, name);
    QVERIFY2(w->parentWidget() == owner, name);
  }
  // On this 1024 x 700 screen the quick test leaves the heater and library buttons free.
  QWidget *qt = f.form->findChild<QWidget *>(QStringLiteral("frmQTtriode"));
  for (const char *button : {"cmdMeasStart", "cmdLibrary"}) {
    auto *b = f.form->findChild<QPushButton *>(QString::fromLatin1(button));
    QVERIFY2(!qt->frameGeometry().intersects(Global(b)), button);
  }
}

void TestStacking::boxesBelongToTheWindowThatAsked() {
  AppFixture f;
  f.form->show();
  settle();
  KeepLot(*f.form);
  f.form->cmdLibrary->click();
  settle();
  auto *lib = f.form->findChild<FrmLibrary *>();
  QVERIFY(lib);
  lib->activateWindow();
  settle();
  QCOMPARE(QApplication::activeWindow(), lib);

  RealBoxes real(f.ui);
  // A warning from the library window: its box, and the library window active again after.
  lib->txtReplaceBelow->setText(QStringLiteral("half"));
  Seen box = Answer([&] { lib->cmdSaveThresholds->click(); });
  QCOMPARE(box.text, QStringLiteral("The thresholds must be numbers"));
  QCOMPARE(box.parent.data(), lib);
  QCOMPARE(QApplication::activeWindow(), lib);
  QVERIFY(!f.form->isActiveWindow());

  // A file dialog too.
  Seen dialog = Answer([&] { lib->cmdExportCsv->click(); });
  QVERIFY(dialog.dialog);
  QCOMPARE(dialog.parent.data(), lib);
  QCOMPARE(QApplication::activeWindow(), lib);

  // The matching window's box is the matching window's, over the library window.
  lib->cmdMatch->click();
  settle();
  auto *match = lib->findChild<FrmMatch *>();
  QVERIFY(match);
  match->activateWindow();
  settle();
  match->txtTolIa->setText(QStringLiteral("-3"));
  box = Answer([&] { match->cmdMatchRun->click(); });
  QCOMPARE(box.text, QStringLiteral("The tolerances must be numbers from 0 up"));
  QCOMPARE(box.parent.data(), match);
  QCOMPARE(QApplication::activeWindow(), match);

  // With no window of the program active, the main window holds the box.
  f.form->activateWindow();
  settle();
  box = Answer([] { ui::warning(QStringLiteral("from the main window")); });
  QCOMPARE(box.parent.data(), f.form.get());
}

void TestStacking::libraryAndMatchOverAMaximisedMainWindow() {
  if (QGuiApplication::primaryScreen()->availableGeometry().size() != QSize(1024, 700))
    QSKIP("runs on a 1024 x 700 screen");
  AppFixture f;
  f.form->showMaximized();
  settle();
  KeepLot(*f.form);
  f.form->cmdLibrary->click();
  settle();
  auto *lib = f.form->findChild<FrmLibrary *>();
  QVERIFY(lib);
  lib->cmdMatch->click();
  settle();
  auto *match = lib->findChild<FrmMatch *>();
  QVERIFY(match);
  match->cboMatchType->setCurrentIndex(match->cboMatchType->findText(QStringLiteral("12AX7")));
  match->optQuads->setChecked(true);
  match->txtTolIa->setText(QStringLiteral("10"));
  match->txtTolGm->setText(QStringLiteral("10"));
  match->cmdMatchRun->click();
  settle();
  {
    QString error;
    QVERIFY2(f.form->tubeLibrary()->setGroups(QStringLiteral("12AX7"), {{"T1", "Q1"}, {"T3", "Q1"}, {"T4", "Q1"}, {"T6", "Q1"}}, &error),
             qPrintable(error));
    lib->Refresh();
  }
  // The groups are on the library's tube table.
  QStringList groups;
  for (int r = 0; r < lib->grdTubes->rowCount(); ++r) groups << lib->grdTubes->item(r, 7)->text();
  QVERIFY2(groups.contains(QStringLiteral("Q1")), qPrintable(groups.join(QLatin1Char(','))));

  RealBoxes real(f.ui);
  match->activateWindow();
  settle();
  match->txtTolGm->setText(QStringLiteral("many"));
  const Seen box = Answer([&] { match->cmdMatchRun->click(); });
  QCOMPARE(box.parent.data(), match);
  QCOMPARE(QApplication::activeWindow(), match);
  QVERIFY(f.form->isMaximized());
  // Both windows inside the screen and clear of the heater and library buttons where they can be.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (QWidget *w : {static_cast<QWidget *>(lib), static_cast<QWidget *>(match)})
    QVERIFY2(screen.contains(w->frameGeometry()), qPrintable(w->objectName()));
  QVERIFY(!lib->frameGeometry().intersects(Global(f.form->cmdLibrary)));
  Screen({f.form.get(), lib, match}).save(QStringLiteral(VELMOR_ARTIFACTS "/screen-1024x700-library-match.png"));
}

QTEST_MAIN(TestStacking)
#include "tst_stacking.moc"
