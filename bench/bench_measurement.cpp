// SPDX-License-Identifier: GPL-3.0-or-later
// Measures a run over a pty served by velmor-sim, on the real clock: points per second with an
// instant instrument and with 9600-baud timing, and the CPU this program spends meanwhile; then
// the same family traced by velmor-cli, whose time per point is the difference of a long and a
// short trace (both carry the same ping and heater ramp).
// Prints figures; asserts nothing.  Usage: bench_measurement [points-per-curve-intervals]
#include "gui/Form1.h"
#include "base/Ui.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <sys/resource.h>

namespace {
class BenchUi : public ui::Backend {
public:
  BenchUi() { m_t.start(); }
  void warning(const QString &t) override { std::fprintf(stderr, "warning: %s\n", qPrintable(t)); }
  bool question(const QString &) override { return true; }
  void information(const QString &) override {}
  QString saveFileName(const ui::FileDialogRequest &) override { return nextSaveName; }
  QString nextSaveName;
  QString openFileName(const ui::FileDialogRequest &) override { return {}; }
  void processEvents() override { QCoreApplication::processEvents(); }
  double now() override { return double(m_t.nsecsElapsed()) / 1e9; }
  void sleepMs(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }

private:
  QElapsedTimer m_t;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Commit(QLineEdit *e, const QString &text) {
  e->setText(text);
  QTest::keyClick(e, Qt::Key_Return);
}

struct Figures {
  int points;
  double seconds, cpuSeconds;
  double redrawMs = 0; // one redraw with the measured block, as the loop does after each point
};

// `ramp`: the ten-second heater ramp instead of a measurement (its waits are the loop's own).
bool Run(const char *timing, int nintv, Figures &out, bool ramp = false) {
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  QProcess sim;
  sim.start(QStringLiteral(VELMOR_SIM_EXE), {"--dir", dir.path(), "--port", "1", "--tube", "12AX7",
                                             "--timing", timing, "--heater-tau", "0"});
  if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
    std::fprintf(stderr, "velmor-sim did not start\n");
    return false;
  }
  bool ok = false;
  {
    Form1 f;
    f.cboMeasType->setCurrentIndex(2);
    Commit(f.txtVar2, QStringLiteral("-1 -2 -3"));
    Commit(f.txtMeasNintv, QString::number(nintv));
    bool fault = false;
    if (!ramp) {
      // Heater straight to full: the ramp's ten seconds say nothing about the link's speed.
      f.SetFilament(6.3, fault);
      f.session().intMeasStat = 4;
    }
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    f.cmdMeasStart_Click();
    out.seconds = wall.nsecsElapsed() / 1e9;
    out.cpuSeconds = CpuSeconds() - cpu0;
    out.points = 0;
    while (out.points < 1000 && f.session().dblMeasMatrix[size_t(out.points)][0] > 0) ++out.points;
    ok = !fault && f.session().intMeasStat == 4;
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < 20; ++k) {
      f.DrawPicture();
      QCoreApplication::processEvents();
    }
    out.redrawMs = t.nsecsElapsed() / 1e6 / 20;
  }
  sim.terminate();
  sim.waitForFinished(5000);
  return ok;
}
// Seconds velmor-cli takes to trace the family of `nintv` intervals on three grid voltages.
double CliTrace(BenchUi &ui, const char *timing, int nintv) {
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  {
    Form1 f;
    f.cboMeasType->setCurrentIndex(2);
    Commit(f.txtVar2, QStringLiteral("-1 -2 -3"));
    Commit(f.txtMeasNintv, QString::number(nintv));
    ui.nextSaveName = dir.filePath(QStringLiteral("family.vms"));
    f.cmdSaveSetup_Click();
    ui.nextSaveName.clear();
  }
  QProcess sim;
  sim.start(QStringLiteral(VELMOR_SIM_EXE), {"--dir", dir.path(), "--port", "1", "--tube", "12AX7",
                                             "--timing", timing, "--heater-tau", "0"});
  if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) return -1;
  QProcess cli;
  cli.setWorkingDirectory(dir.path());
  QElapsedTimer wall;
  wall.start();
  cli.start(QStringLiteral(VELMOR_CLI_EXE), {"trace", "family.vms", "--matrix", "m.vmd"});
  const bool ok = cli.waitForFinished(600000) && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
  const double seconds = wall.nsecsElapsed() / 1e9;
  sim.terminate();
  sim.waitForFinished(5000);
  return ok ? seconds : -1;
}
} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  QApplication app(argc, argv);
  BenchUi ui;
  ui::install(&ui);
  const int nintv = argc > 1 ? std::atoi(argv[1]) : 100;
  // 18 command characters and 38 result characters, each 10 bits at 9600 baud, plus the 18
  // echoes: 74 characters a point on the wire.
  const double wirePoint = 74 * 10 / 9600.0;
  std::printf("%-8s %7s %9s %10s %12s %9s %10s\n", "timing", "points", "points/s", "ms/point",
              "CPU ms/point", "CPU %", "redraw ms");
  for (const char *timing : {"instant", "9600"}) {
    Figures fig{};
    if (!Run(timing, timing[0] == 'i' ? nintv : std::min(nintv, 33), fig) || fig.points == 0) {
      std::printf("%-8s failed\n", timing);
      continue;
    }
    std::printf("%-8s %7d %9.1f %10.2f %12.3f %8.1f%% %10.2f\n", timing, fig.points,
                fig.points / fig.seconds, 1000 * fig.seconds / fig.points,
                1000 * fig.cpuSeconds / fig.points, 100 * fig.cpuSeconds / fig.seconds, fig.redrawMs);
    if (timing[0] == '9')
      std::printf("         wire time %.1f ms/point: measured %.1f %% above it\n", 1000 * wirePoint,
                  100 * (fig.seconds / fig.points / wirePoint - 1));
  }
  // velmor-cli against the window at 9600 baud: the same family, time per point.
  {
    const int shortN = 1, longN = std::min(nintv, 33);
    Figures win{};
    const bool winOk = Run("9600", longN, win) && win.points > 0;
    const double tShort = CliTrace(ui, "9600", shortN), tLong = CliTrace(ui, "9600", longN);
    if (winOk && tShort > 0 && tLong > 0) {
      const double cliPoint = (tLong - tShort) / (3.0 * (longN - shortN));
      const double winPoint = win.seconds / win.points;
      std::printf("9600 baud, %d points: window %.2f ms/point, velmor-cli %.2f ms/point (ratio %.3f)\n",
                  win.points, 1000 * winPoint, 1000 * cliPoint, cliPoint / winPoint);
    } else {
      std::printf("velmor-cli comparison failed\n");
    }
  }
  Figures ramp{};
  if (Run("instant", nintv, ramp, true))
    std::printf("heater ramp: %.1f s, CPU %.1f %% of one core while it waits\n", ramp.seconds,
                100 * ramp.cpuSeconds / ramp.seconds);
  ui::install(nullptr);
  return 0;
}
