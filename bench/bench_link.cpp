// SPDX-License-Identifier: GPL-3.0-or-later
// Time and CPU per measured point over a real pty served by velmor-sim: the "10" command with
// its 18 echoes, the 38-character result and its decoding, exactly as a measurement runs them.
//   bench_link [points-instant] [points-9600]
#include "gui/Form1.h"
#include "base/Ui.h"
#include "gui/FrmCom.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Real clock and sleep; a box would block a benchmark, so it is printed and counted instead.
class BenchUi : public ui::Backend {
public:
  int boxes = 0;
  void warning(const QString &t) override { note(t); }
  bool question(const QString &t) override { note(t); return false; }
  void information(const QString &t) override { note(t); }
  QString saveFileName(const ui::FileDialogRequest &) override { return {}; }
  QString openFileName(const ui::FileDialogRequest &) override { return {}; }
  void processEvents() override { QCoreApplication::processEvents(); }
  double now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void sleepMs(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }

private:
  void note(const QString &t) {
    ++boxes;
    std::fprintf(stderr, "box: %s\n", qPrintable(t));
  }
};

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

struct Figures {
  double wallPerPoint = 0, cpuPerPoint = 0;
  bool ok = false;
};

// The floor: the same exchange with bare POSIX calls and no program around it, so the
// program's own share is the difference.
bool rawPoints(const QString &link, int points) {
  const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tcsetattr(fd, TCSANOW, &tio);
  auto get = [fd](char &c) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 2000) > 0 && ::read(fd, &c, 1) == 1;
  };
  bool ok = true;
  const char *cmd = "10027F027F00CC0070";
  for (int p = 0; p < points && ok; ++p) {
    for (int k = 0; k < 18 && ok; ++k) {
      char e = 0;
      ok = ::write(fd, cmd + k, 1) == 1 && get(e) && e == cmd[k];
    }
    for (int k = 0; k < 38 && ok; ++k) {
      char c;
      ok = get(c);
    }
  }
  ::close(fd);
  return ok;
}

BenchUi bui;

Figures run(const QStringList &simArgs, int points, bool debugShown, bool raw = false) {
  Figures fig;
  QTemporaryDir dir;
  const QString old = QDir::currentPath();
  QDir::setCurrent(dir.path());
  QProcess sim;
  sim.start(QStringLiteral(VELMOR_SIM_EXE),
            QStringList{"--dir", dir.path(), "--port", "1", "--heater-tau", "0"} + simArgs);
  bool ready = sim.waitForStarted(3000);
  while (ready && !sim.canReadLine()) ready = sim.waitForReadyRead(3000);
  const QString link = QString::fromLocal8Bit(sim.readLine()).trimmed();
  if (ready && raw) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    fig.ok = rawPoints(link, points);
    fig.cpuPerPoint = (cpuSeconds() - c0) / points;
    fig.wallPerPoint =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / points;
  } else if (ready) {
    Form1 form;
    bui.boxes = 0; // the new calibration file of a fresh directory is expected
    if (debugShown) form.cmdDebugCom_Click();
    bool fault = false;
    form.SndSettings(fault);
    form.SetFilament(6.3, fault);
    auto &row = form.session().dblMeasMatrix[0];
    row = {0, 0, 0, 6.3, -2, 200, 200};
    QString cmd, res;
    form.ComposeMeasString(0, cmd, QStringLiteral("10"));
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    for (int p = 0; p < points && !fault; ++p) {
      row[6] = 100 + p % 200; // a different point each time, as in a sweep
      form.ComposeMeasString(0, cmd, QStringLiteral("10"));
      form.SndString(cmd, fault);
      if (!fault) form.RecString(res, fault);
      if (!fault) form.DeComposeString(0, res);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fig.cpuPerPoint = (cpuSeconds() - c0) / points;
    fig.wallPerPoint = wall / points;
    fig.ok = !fault;
  }
  sim.terminate();
  sim.waitForFinished(3000);
  QDir::setCurrent(old);
  return fig;
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::install(&bui);
  const int nInstant = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int n9600 = argc > 2 ? std::atoi(argv[2]) : 40;
  // 74 characters a point (18 out, 18 echoed, 38 back), 10 bits each at 9600 baud.
  const double wire = 74 * 10 / 9600.0;

  std::printf("measured point over a pty with velmor-sim (%d / %d points)\n", nInstant, n9600);
  const Figures a = run({"--timing", "instant"}, nInstant, false);
  std::printf("  instant sim, debug window hidden: %8.3f ms/point, CPU %.3f ms/point%s\n",
              a.wallPerPoint * 1e3, a.cpuPerPoint * 1e3, a.ok ? "" : "  (FAULT)");
  const Figures b = run({"--timing", "instant"}, nInstant, true);
  std::printf("  instant sim, debug window shown:  %8.3f ms/point, CPU %.3f ms/point%s\n",
              b.wallPerPoint * 1e3, b.cpuPerPoint * 1e3, b.ok ? "" : "  (FAULT)");
  const Figures r = run({"--timing", "instant"}, nInstant, false, true);
  std::printf("  instant sim, bare POSIX client:   %8.3f ms/point, CPU %.3f ms/point\n",
              r.wallPerPoint * 1e3, r.cpuPerPoint * 1e3);
  const Figures c = run({"--timing", "9600"}, n9600, false);
  std::printf("  9600-baud sim:                    %8.3f ms/point = %.4f x wire (%.2f ms), "
              "CPU %.3f ms/point (%.2f %% of the point's time)%s\n",
              c.wallPerPoint * 1e3, c.wallPerPoint / wire, wire * 1e3, c.cpuPerPoint * 1e3,
              100 * c.cpuPerPoint / c.wallPerPoint, c.ok ? "" : "  (FAULT)");
  const Figures d = run({"--timing", "9600"}, n9600, true);
  std::printf("  9600-baud sim, debug window shown: %7.3f ms/point = %.4f x wire\n",
              d.wallPerPoint * 1e3, d.wallPerPoint / wire);
  const Figures e = run({"--timing", "9600"}, n9600, false, true);
  std::printf("  9600-baud sim, bare POSIX client: %8.3f ms/point = %.4f x wire, CPU %.3f ms/point\n",
              e.wallPerPoint * 1e3, e.wallPerPoint / wire, e.cpuPerPoint * 1e3);
  ui::install(nullptr);
  return a.ok && b.ok && c.ok && bui.boxes == 0 ? 0 : 1;
}
