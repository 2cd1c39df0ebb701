// SPDX-License-Identifier: GPL-3.0-or-later
// Where the windows open and what they remember: every window fully on a small screen, beside
// the main window where there is room, the places and sizes kept between starts, and the main
// window maximised on a large screen with the plot drawn at its real size. CTest runs this on a
// 1024 x 700 screen and again on a 1600 x 1000 one; each case runs on the screen it is made for.
#include "Fixture.h"
#include "../plot/PlotTestData.h"
#include "gui/PlotCanvas.h"
#include "gui/WindowPlacement.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

namespace {
QRect screenRect() { return QGuiApplication::primaryScreen()->availableGeometry(); }
bool onScreen(QSize s) { return screenRect().size() == s; }

QWidget *window(const QString &name) {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return w;
  return nullptr;
}

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

void plotScene(Form1 &f) {
  f.cboMeasType->setCurrentIndex(2);
  f.cboY2Var->setCurrentIndex(2);
  f.session().setup.dblVar1Stop = 300;
  f.session().setup.intVar2Count = 4;
  f.session().setup.dblVar2List = {0, -2, -4, -6};
  f.txtTitle->setText(QStringLiteral("EL84 triode curves"));
  f.optTitleTop->setChecked(true);
  f.txtRload->setText(QStringLiteral("10"));
  f.txtPmax->setText(QStringLiteral("2"));
  f.UpdateMeasFields();
  WriteAnodeCurves(f, 4, 21, 300);
  f.DrawPicture();
}
} // namespace

class TestPlacement : public QObject {
  Q_OBJECT
private slots:
  void placeBeside_data();
  void placeBeside();
  void everyWindowOnASmallScreen();
  void rememberedBetweenStarts();
  void maximisedOnALargeScreen();
};

void TestPlacement::placeBeside_data() {
  QTest::addColumn<QRect>("screen");
  QTest::addColumn<QRect>("mainFrame");
  QTest::addColumn<QRect>("plot");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QRect>("want"); // null: anywhere on the screen and off the plot
  const QRect large(0, 0, 1600, 1000), small(0, 0, 1024, 700);
  const QRect mainSmall(0, 0, 1003, 680), plotSmall(396, 27, 551, 361);
  QTest::newRow("right of the main window") << large << QRect(100, 172, 1003, 657) << QRect(496, 199, 551, 361)
                                            << QSize(400, 300) << QRect(1103, 172, 400, 300);
  QTest::newRow("left, the right is too narrow") << large << QRect(560, 100, 1003, 657) << QRect(956, 127, 551, 361)
                                                 << QSize(400, 300) << QRect(160, 100, 400, 300);
  QTest::newRow("below, no room on the sides") << QRect(0, 0, 1100, 1000) << QRect(50, 0, 1003, 657)
                                               << QRect(446, 27, 551, 361) << QSize(400, 300) << QRect(50, 657, 400, 300);
  // No room beside: somewhere that leaves the plot free.
  QTest::newRow("small screen, small window") << small << mainSmall << plotSmall << QSize(380, 240) << QRect();
  QTest::newRow("small screen, wide window") << small << mainSmall << plotSmall << QSize(700, 300) << QRect();
  QTest::newRow("larger than the screen") << small << mainSmall << plotSmall << QSize(1100, 800) << QRect(0, 0, 1100, 800);
}

void TestPlacement::placeBeside() {
  QFETCH(QRect, screen);
  QFETCH(QRect, mainFrame);
  QFETCH(QRect, plot);
  QFETCH(QSize, size);
  QFETCH(QRect, want);
  const QRect got = placement::PlaceBeside(size, mainFrame, plot, screen);
  if (!want.isNull()) {
    QCOMPARE(got, want);
    return;
  }
  QCOMPARE(got.size(), size);
  QVERIFY(screen.contains(got));
  QCOMPARE(got.intersected(plot), QRect());
}

void TestPlacement::everyWindowOnASmallScreen() {
  if (!onScreen({1024, 700})) QSKIP("runs on a 1024 x 700 screen");
  AppFixture f;
  f.form->show();
  settle();
  const QRect screen = screenRect();
  QVERIFY2(screen.contains(f.form->frameGeometry()), "the main window");
  plotScene(*f.form);

  f.form->cmdQT->click();
  settle();
  QWidget *qt = window(QStringLiteral("frmQTtriode"));
  QVERIFY(qt);
  QVERIFY(screen.contains(qt->frameGeometry()));
  // There is no room beside the main window: the quick test keeps off the set-up panel's
  // heater and library buttons, which the next step needs.
  for (QWidget *b : {static_cast<QWidget *>(f.form->cmdMeasStart), static_cast<QWidget *>(f.form->cmdLibrary)})
    QVERIFY2(!qt->frameGeometry().intersects(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())), qPrintable(b->objectName()));
  f.form->raise();
  qt->raise();
  settle();
  QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VELMOR_ARTIFACTS "/screen-1024x700-quick-test.png"));

  for (const char *button : {"cmdCalibration", "cmdDebugCom", "cmdPinsOn", "cmdModel", "cmdSavePlot", "cmdSave"}) {
    auto *b = f.form->findChild<QPushButton *>(QString::fromLatin1(button));
    QVERIFY(b);
    b->click();
    settle();
  }
  int windows = 0;
  for (QWidget *w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w == f.form.get()) continue;
    ++windows;
    QVERIFY2(screen.contains(w->frameGeometry()),
             qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(w->objectName()).arg(w->frameGeometry().x())
                            .arg(w->frameGeometry().y()).arg(w->frameGeometry().width()).arg(w->frameGeometry().height())));
  }
  QVERIFY2(windows >= 7, qPrintable(QString::number(windows)));
}

void TestPlacement::rememberedBetweenStarts() {
  AppFixture f;
  f.form->show();
  settle();
  f.form->resize(f.form->minimumSize() + QSize(0, 20));
  f.form->cmdCalibration->click();
  settle();
  QWidget *cal = window(QStringLiteral("frmCal"));
  QVERIFY(cal);
  cal->move(screenRect().topLeft() + QPoint(30, 40));
  settle();
  const QRect calPlace = cal->geometry();
  f.form->close();
  settle();
  QVERIFY(!f.form->isVisible());
  const QSize mainSize = f.form->size();

  f.form = std::make_unique<Form1>(); // a new start with the same settings
  settle();
  QCOMPARE(f.form->size(), mainSize);
  f.form->cmdCalibration->click();
  settle();
  QCOMPARE(window(QStringLiteral("frmCal"))->geometry(), calPlace);

  // A remembered place that no screen shows any more is not used.
  placement::settings()->setValue(QStringLiteral("frmCal/geometry"), QRect(5000, 5000, calPlace.width(), calPlace.height()));
  window(QStringLiteral("frmCal"))->hide();
  placement::settings()->setValue(QStringLiteral("frmCal/geometry"), QRect(5000, 5000, calPlace.width(), calPlace.height()));
  f.form->cmdCalibration->click();
  settle();
  QVERIFY(screenRect().contains(window(QStringLiteral("frmCal"))->frameGeometry()));
}

void TestPlacement::maximisedOnALargeScreen() {
  if (!onScreen({1600, 1000})) QSKIP("runs on a 1600 x 1000 screen");
  AppFixture f;
  f.form->showMaximized();
  settle();
  QVERIFY(f.form->isMaximized());
  QCOMPARE(f.form->frameGeometry(), screenRect());
  plotScene(*f.form);
  // The plot takes what the controls leave, and is drawn at that size.
  const QSize plot = f.form->picScreen->size();
  QVERIFY2(plot.width() > 1100 && plot.height() > 650, qPrintable(QStringLiteral("%1x%2").arg(plot.width()).arg(plot.height())));
  QCOMPARE(f.form->session().canvas.logicalSize(), plot);
  QCOMPARE(f.form->picScreen->image().size(), plot);
  settle();
  QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VELMOR_ARTIFACTS "/screen-1600x1000-maximised.png"));
}

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
