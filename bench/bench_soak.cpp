// SPDX-License-Identifier: GPL-3.0-or-later
// Soak: ten runs of 1000 points each against the instant in-process instrument, the plot redrawn
// after every point as in a real run and once more after it, with the derivative of the fitted
// curves on the second axis. Reports the resident memory after start-up, after the first run and after the last, so
// that a leak per point or per run shows as growth. Prints figures; asserts nothing.
// Usage: bench_soak [runs]   (run it in a sanitizer build too: the leak check runs at exit)
#include "ScriptedUi.h"
#include "gui/Form1.h"
#include "link/SerialPort.h"
#include "base/Ui.h"
#include "velmorsim/Instrument.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <deque>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace {

// The in-process instrument, on the ui clock, without the byte log of the tests' port. The
// instrument keeps a log of every command it received (about 65 kB a run), so it is renewed
// between runs, with the heater as the program last set it: what grows is then ours.
class SoakPort : public SerialPort {
public:
  explicit SoakPort(velmorsim::Options o) : m_opts(std::move(o)) { renew(); }
  void renew() {
    m_inst = std::make_unique<velmorsim::Instrument>(m_opts);
    for (char c : m_heater) m_inst->feed(c, ui::now());
  }
  bool open(int, QString *) override { return m_open = true; }
  bool isOpen() const override { return m_open; }
  void close() override { m_open = false; }
  bool writeByte(char c) override {
    if (!m_open) return false;
    m_command += c;
    if (m_command.size() == 18) {
      if (m_command.rfind("40", 0) == 0) m_heater = m_command;
      m_command.clear();
    }
    for (char r : m_inst->feed(c, ui::now())) m_rx.push_back(r);
    return true;
  }
  int bytesWaiting() override { return m_open ? int(m_rx.size()) : 0; }
  bool readByte(char *c) override {
    if (!m_open || m_rx.empty()) return false;
    *c = m_rx.front();
    m_rx.pop_front();
    return true;
  }
  bool waitForByte(int ms) override {
    if (bytesWaiting() > 0) return true;
    ui::sleepMs(ms);
    return false;
  }

private:
  velmorsim::Options m_opts;
  std::unique_ptr<velmorsim::Instrument> m_inst;
  std::string m_command, m_heater;
  std::deque<char> m_rx;
  bool m_open = false;
};

// Bytes handed out by malloc and not yet freed: unlike the resident set it does not depend on
// how the allocator keeps freed pages.
long HeapKb() { return long(mallinfo2().uordblks / 1024); }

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
  while (n < kBlockRows && f.session().dblMeasMatrix[size_t(n)][0] > 0) ++n;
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
  long rssStart = 0, rssFirst = 0, rssEnd = 0, heapStart = 0, heapFirst = 0, heapEnd = 0;
  {
    auto owned = std::make_unique<SoakPort>(o);
    SoakPort *port = owned.get(); // the window owns it
    Form1 f(std::move(owned));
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
    if (f.session().intMeasStat != 4) {
      std::fprintf(stderr, "the heater did not come on: %s\n", qPrintable(ui.texts().join(" | ")));
      return 1;
    }
    rssStart = RssKb();
    heapStart = HeapKb();

    std::printf("%4s %7s %9s %10s %9s %9s\n", "run", "points", "seconds", "ms/point", "RSS kB", "heap kB");
    long points = 0;
    for (int run = 1; run <= runs; ++run) {
      port->renew();
      QElapsedTimer t;
      t.start();
      f.cmdMeasStart_Click(); // measure
      // The user looks at the result: outside a run the redraw also fits the curves.
      f.DrawPicture();
      QCoreApplication::processEvents();
      const double s = t.nsecsElapsed() / 1e9;
      const int n = MeasuredRows(f);
      points += n;
      if (f.session().intMeasStat != 4 || n != kBlockRows) ++failures;
      const long rss = RssKb(), heap = HeapKb();
      if (run == 1) rssFirst = rss, heapFirst = heap;
      std::printf("%4d %7d %9.2f %10.3f %9ld %9ld\n", run, n, s, 1000 * s / std::max(1, n), rss, heap);
      std::fflush(stdout);
    }
    rssEnd = RssKb();
    heapEnd = HeapKb();
    std::printf("points measured: %ld, messages: %d%s%s\n", points, int(ui.boxes.size()),
                ui.boxes.empty() ? "" : ": ", qPrintable(ui.texts().join(QStringLiteral(" | "))));
    f.cmdMeasStop_Click(); // heater off
  }
  std::printf("RSS after start-up and heater on: %ld kB\n", rssStart);
  std::printf("RSS after the first run:          %ld kB\n", rssFirst);
  std::printf("RSS after the last run:           %ld kB\n", rssEnd);
  std::printf("growth over all runs: %+ld kB; from the first run to the last: %+ld kB (target: under 1024 kB)\n",
              rssEnd - rssStart, rssEnd - rssFirst);
  std::printf("heap in use: %ld kB, %ld kB, %ld kB: %+ld kB over all runs, %+ld kB from the first to the last\n",
              heapStart, heapFirst, heapEnd, heapEnd - heapStart, heapEnd - heapFirst);
  return failures ? 1 : 0;
}
