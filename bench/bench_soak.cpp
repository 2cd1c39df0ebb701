// Soak: ten runs of 1000 points each against the instant in-process instrument, the plot redrawn
// after every point as in a real run, with the derivative of the fitted curves on the second
// axis. Reports the resident memory after start-up, after the first run and after the last, so
// that a leak per point or per run shows as growth. Prints figures; asserts nothing.
// Usage: bench_soak [runs]   (run it in a sanitizer build too: the leak check runs at exit)
#include "ScriptedUi.h"
#include "SimPort.h"
#include "app/Form1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace {

// Resident set in kB, from the second field of /proc/self/statm.
long RssKb() {
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void Commit(QLineEdit *e, const QString &text) {
  e->setText(text);
  QTest::keyClick(e, Qt::Key_Return);
}

int MeasuredRows(const Form1 &f) {
  int n = 0;
  while (n < kBlockRows && f.dblMeasMatrix[size_t(n)][0] > 0) ++n;
  return n;
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());

  // The fake clock runs the heater ramp at once; every box is recorded and reported.
  ScriptedUi ui;
  velmorsim::Options o;
  o.supplyVolts = 19.0;
  o.heaterTauSeconds = 0;
  int failures = 0;
  long rssStart = 0, rssFirst = 0, rssEnd = 0;
  {
    Form1 f(std::make_unique<SimPort>(o));
    // 10 curves of 101 points: the block takes the first 1000.
    f.cboMeasType->setCurrentIndex(2); // I (Va , Vg) with Vs, Vh constant
    Commit(f.txtVar2, QStringLiteral("0 -0.5 -1 -1.5 -2 -2.5 -3 -3.5 -4 -4.5"));
    Commit(f.txtMeasStop, QStringLiteral("300"));
    Commit(f.txtMeasNintv, QStringLiteral("100"));
    // The fitted curves' derivative on the second axis: every redraw fits the measured block.
    f.cboY2Var->setCurrentIndex(f.cboY2Var->findText(QStringLiteral("  dIa/dV")));
    QCoreApplication::processEvents();
    ui.clear();
    f.cmdMeasStart_Click(); // heater on
    if (f.intMeasStat != 4) {
      std::fprintf(stderr, "the heater did not come on: %s\n", qPrintable(ui.texts().join(" | ")));
      return 1;
    }
    rssStart = RssKb();

    std::printf("%4s %7s %9s %10s %9s\n", "run", "points", "seconds", "ms/point", "RSS kB");
    long points = 0;
    for (int run = 1; run <= runs; ++run) {
      QElapsedTimer t;
      t.start();
      f.cmdMeasStart_Click(); // measure
      const double s = t.nsecsElapsed() / 1e9;
      const int n = MeasuredRows(f);
      points += n;
      if (f.intMeasStat != 4 || n != kBlockRows) ++failures;
      const long rss = RssKb();
      if (run == 1) rssFirst = rss;
      std::printf("%4d %7d %9.2f %10.3f %9ld\n", run, n, s, 1000 * s / std::max(1, n), rss);
      std::fflush(stdout);
    }
    rssEnd = RssKb();
    std::printf("points measured: %ld, messages: %d%s%s\n", points, int(ui.boxes.size()),
                ui.boxes.empty() ? "" : ": ", qPrintable(ui.texts().join(QStringLiteral(" | "))));
    f.cmdMeasStop_Click(); // heater off
  }
  std::printf("RSS after start-up and heater on: %ld kB\n", rssStart);
  std::printf("RSS after the first run:          %ld kB\n", rssFirst);
  std::printf("RSS after the last run:           %ld kB\n", rssEnd);
  std::printf("growth over all runs: %+ld kB; from the first run to the last: %+ld kB (target: under 1024 kB)\n",
              rssEnd - rssStart, rssEnd - rssFirst);
  return failures ? 1 : 0;
}
