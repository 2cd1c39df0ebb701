// SPDX-License-Identifier: GPL-3.0-or-later
// Time of a full plot redraw: 10 curves x 101 points on both axes (Y1 Ia, Y2 Is), markers and
// lines on, grid, legend and load line drawn; then the same with Y2 showing dIa/dV, fitted at
// degree 3 and at degree 25 on every redraw; then the first case again with the main window at
// full-screen size (1600 x 1000), on a normal and on a 2x screen. Prints the median and spread
// over many redraws.
//
//   build/bench/bench_redraw [redraws] [folder]
// With a folder, the image of each case is saved there (redraw-1.png ...), so that a change
// meant to be faster can be checked for identical pixels.
#include "gui/Form1.h"
#include "gui/PlotCanvas.h"
#include "base/Ui.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
// No box may block the run; a box would mean the set-up below is wrong, so it is counted.
struct SilentUi : ui::Backend {
  int boxes = 0;
  void warning(const QString &) override { ++boxes; }
  bool question(const QString &) override { return ++boxes, false; }
  void information(const QString &) override { ++boxes; }
  QString saveFileName(const ui::FileDialogRequest &) override { return {}; }
  QString openFileName(const ui::FileDialogRequest &) override { return {}; }
  void processEvents() override {}
  double now() override { return 0; }
  void sleepMs(int) override {}
};
} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int redraws = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
  int dumped = 0;

  SilentUi silent;
  ui::install(&silent);
  QTemporaryDir dir; // start-up writes the calibration file into the working directory
  const QString dumpTo = argc > 2 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath() : QString();
  QDir::setCurrent(dir.path());
  {
    Form1 form;
    form.cboMeasType->setCurrentIndex(2); // anode sweeps: load line and limit are drawn too
    form.cboY1Var->setCurrentIndex(1);    // Ia
    form.cboY2Var->setCurrentIndex(2);    // Is
    form.txtRload->setText(QStringLiteral("10"));
    form.txtPmax->setText(QStringLiteral("2"));
    form.session().setup.intVar2Count = 10;
    int r = 0;
    for (int k = 1; k <= 10; ++k)
      for (int i = 0; i <= 100; ++i) {
        const double va = 2 + 198.0 * i / 100;
        form.session().dblMeasMatrix[static_cast<size_t>(r++)] = {double(k), k * va / 20, k * va / 100,
                                                        6.3, -double(k), 200, va};
      }
    // 1010 points: the block is full after row 999 (the 10th curve has 91 points), as a
    // measurement of this set-up leaves it.
    silent.boxes = 0; // start-up's notice of a new calibration file is expected
    form.session().blnCursorOn = true;
    form.session().intCursorX = 500;
    form.session().intCursorY = 500;

    // Median and spread of `redraws` redraws after 20 to warm up.
    auto run = [&](const QString &what) {
      std::vector<double> ms;
      ms.reserve(static_cast<size_t>(redraws));
      for (int i = 0; i < redraws + 20; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        form.DrawPicture();
        const auto t1 = std::chrono::steady_clock::now();
        QCoreApplication::processEvents(); // outside the timing: the repaint of the window
        if (i >= 20) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      }
      if (!dumpTo.isEmpty())
        form.picScreen->image().save(dumpTo + QStringLiteral("/redraw-%1.png").arg(++dumped));
      std::sort(ms.begin(), ms.end());
      auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1))]; };
      const QSize plot = form.session().canvas.logicalSize();
      std::printf("DrawPicture, 10 curves x 101 points, %s, plot %dx%d, %d redraws:\n", qPrintable(what),
                  plot.width(), plot.height(), redraws);
      std::printf("  median %.3f ms   min %.3f ms   p10 %.3f ms   p90 %.3f ms   max %.3f ms\n",
                  at(0.5), ms.front(), at(0.1), at(0.9), ms.back());
    };
    run(QStringLiteral("Y1 Ia, Y2 Is"));
    // With fits: Y2 shows dIa/dV, so every redraw fits the 10 curves and draws the fit block.
    form.cboY2Var->setCurrentIndex(4);
    form.txtDegree->setText(QStringLiteral("3"));
    run(QStringLiteral("Y1 Ia, Y2 dIa/dV fitted at degree 3"));
    form.txtDegree->setText(QStringLiteral("25"));
    run(QStringLiteral("Y1 Ia, Y2 dIa/dV fitted at degree 25"));
    // The window as large as a 1600 x 1000 screen: the plot takes the extra room.
    form.cboY2Var->setCurrentIndex(2);
    form.resize(1600, 1000);
    run(QStringLiteral("Y1 Ia, Y2 Is, window 1600x1000"));
    form.picScreen->setPixelRatioOverride(2);
    run(QStringLiteral("Y1 Ia, Y2 Is, window 1600x1000 on a 2x screen"));
    form.picScreen->setPixelRatioOverride(0);
    if (silent.boxes) std::printf("  (%d message boxes were raised: check the set-up)\n", silent.boxes);
  }
  ui::install(nullptr);
  return 0;
}
