// SPDX-License-Identifier: GPL-3.0-or-later
// velmor-cli's text as a person reads it: figures to the digits they carry (JSON keeps them
// all), "1 test", the last line of a run stopped with Ctrl+C at a terminal, and the plot image
// with its title at the size asked for.
#include "RealTime.h"
#include "base/TextFigures.h"
#include "session/Session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <pty.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Bench {
  QTemporaryDir dir;
  SimProcess sim;
  QString log;
  bool start(const char *tube, const char *wiring, const QStringList &extra = {}) {
    log = dir.filePath(QStringLiteral("sim.log"));
    return sim.start(QStringList{"--dir", dir.path(), "--port", "1", "--tube", tube, "--wiring", wiring, "--heater-tau", "0",
                                 "--log", log} + extra);
  }
  QString path(const QString &n) const { return dir.filePath(n); }
  int commands() const {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
  }
};

void WriteSetup(const QString &file, int kind, int curves, int intervals) {
  Session s;
  s.setup.intMeasType = 2;
  s.SelectMeas();
  s.setup.intVar1Nintv = int16_t(intervals);
  s.setup.intVar2Count = int16_t(curves);
  for (int k = 0; k < curves; ++k) s.setup.dblVar2List[size_t(k)] = -0.5 * (k + 1);
  s.intQTtype = int16_t(kind);
  QVERIFY(s.SaveSetupFile(file).isEmpty());
}

// Dark pixels in a part of an image given as fractions of its size.
int DarkPixels(const QImage &img, double x0, double y0, double x1, double y1) {
  int n = 0;
  for (int y = int(y0 * img.height()); y < int(y1 * img.height()); ++y)
    for (int x = int(x0 * img.width()); x < int(x1 * img.width()); ++x)
      if (qGray(img.pixel(x, y)) < 100) ++n;
  return n;
}

} // namespace

class TestCliText : public QObject {
  Q_OBJECT
private slots:
  void rounding_data();
  void rounding();
  void quickReadsWell();
  void ctrlCAtATerminal();
  void plotImageTitleAndSize();
};

void TestCliText::rounding_data() {
  QTest::addColumn<QString>("got");
  QTest::addColumn<QString>("want");
  QTest::newRow("Ra 132991 ohm") << base::Kohm(132991) << "133";
  QTest::newRow("Ra 62500 ohm") << base::Kohm(62500) << "62.5";
  QTest::newRow("Ra 7712.4 ohm") << base::Kohm(7712.4) << "7.71";
  QTest::newRow("Ra 999.6 ohm") << base::Kohm(999.6) << "1.00";
  QTest::newRow("Ra 9996 ohm") << base::Kohm(9996) << "10.0";
  QTest::newRow("Ra 1.5 Mohm") << base::Kohm(1.5e6) << "1500";
  QTest::newRow("Ra negative") << base::Kohm(-48213) << "-48.2";
  QTest::newRow("mu 97.1317") << base::OneDecimal(97.1317) << "97.1";
  QTest::newRow("mu 19.96") << base::OneDecimal(19.96) << "20.0";
  QTest::newRow("percent -0.04") << base::OneDecimal(-0.04) << "0.0";
  QTest::newRow("percent 101.25") << base::OneDecimal(101.26) << "101.3";
  QTest::newRow("Ia 1.08731 mA") << base::Significant(1.08731, 4) << "1.087";
  QTest::newRow("Ia 0.000412 mA") << base::Significant(0.000412, 4) << "0.0004120";
  QTest::newRow("Ia 40.12345 mA") << base::Significant(40.12345, 4) << "40.12";
  QTest::newRow("zero") << base::Significant(0, 3) << "0";
  QTest::newRow("not a number") << base::Significant(std::nan(""), 3) << "N.A.";
  QTest::newRow("1 test") << base::CountText(1, QStringLiteral("test")) << "1 test";
  QTest::newRow("2 tests") << base::CountText(2, QStringLiteral("test")) << "2 tests";
  QTest::newRow("0 tests") << base::CountText(0, QStringLiteral("test")) << "0 tests";
}

void TestCliText::rounding() {
  QFETCH(QString, got);
  QFETCH(QString, want);
  QCOMPARE(got, want);
}

void TestCliText::quickReadsWell() {
  Bench b;
  QVERIFY2(b.start("12AX7", "double"), qPrintable(b.sim.errorOutput()));
  WriteSetup(b.path("s.vms"), 1, 2, 4);
  const CliRun json = RunCli(b.dir.path(), {"--json", "quick", "s.vms"});
  QVERIFY2(json.exit == 0, qPrintable(json.err));
  const CliRun text = RunCli(b.dir.path(), {"quick", "s.vms"});
  QVERIFY2(text.exit == 0, qPrintable(text.err));
  // The same tube twice: the text's figures are the JSON's rounded (within the run's scatter).
  const QJsonArray sections = QJsonDocument::fromJson(json.out.toUtf8()).object().value("sections").toArray();
  static const QRegularExpression line(QStringLiteral(
      "^section (\\d): Va (\\S+) V  Ia (\\S+) mA  Ra (\\S+) kohm  gm (\\S+) mA/V  mu (\\S+)$"),
                                       QRegularExpression::MultilineOption);
  auto it = line.globalMatch(text.out);
  int seen = 0;
  while (it.hasNext()) {
    const auto m = it.next();
    ++seen;
    const QJsonObject s = sections[m.captured(1).toInt() - 1].toObject();
    const QString ra = m.captured(4), mu = m.captured(6);
    if (ra == QStringLiteral("N.A.")) { // a slope the points could not give
      QVERIFY(s.value("ra_ohm").isNull());
      continue;
    }
    // Three significant digits of kohm, one decimal of mu.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{3}$|^\\d{2}\\.\\d$|^\\d\\.\\d{2}$")).match(ra).hasMatch(), qPrintable(ra));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d$")).match(mu).hasMatch(), qPrintable(mu));
    QVERIFY(std::abs(ra.toDouble() * 1000 - s.value("ra_ohm").toDouble()) < 0.05 * s.value("ra_ohm").toDouble());
    QVERIFY(std::abs(mu.toDouble() - s.value("mu").toDouble()) < 0.05 * s.value("mu").toDouble());
    // JSON keeps what a double holds.
    QVERIFY(QString::number(s.value("ra_ohm").toDouble(), 'g', 17).size() > 6);
  }
  QCOMPARE(seen, 2);
}

void TestCliText::ctrlCAtATerminal() {
  Bench b;
  QVERIFY2(b.start("12AX7", "triode", {"--timing", "9600"}), qPrintable(b.sim.errorOutput()));
  WriteSetup(b.path("long.vms"), 1, 3, 50);
  const QByteArray exe = QByteArrayLiteral(VELMOR_CLI_EXE), dir = QFile::encodeName(b.dir.path());
  const char *argv[] = {exe.constData(), "trace", "long.vms", "--csv", "out.csv", nullptr};
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  QVERIFY(pid >= 0);
  if (pid == 0) {
    if (::chdir(dir.constData()) == 0) ::execv(argv[0], const_cast<char *const *>(argv));
    ::_exit(127);
  }
  QByteArray seen;
  auto drain = [&](int ms) {
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return false; // the program has ended (EIO)
      seen.append(buf, n);
      ms = 0;
    }
    return true;
  };
  QElapsedTimer t;
  t.start();
  while (b.commands() < 16 && t.elapsed() < 40000) drain(50); // measuring
  QVERIFY(b.commands() >= 16);
  QCOMPARE(::write(master, "\x03", 1), ssize_t(1)); // Ctrl+C typed at the terminal
  while (t.elapsed() < 60000 && drain(100)) {
  }
  int status = 0;
  QCOMPARE(::waitpid(pid, &status, 0), pid);
  ::close(master);
  QVERIFY(WIFEXITED(status));
  QCOMPARE(WEXITSTATUS(status), 130);
  const QStringList lines = QString::fromLocal8Bit(seen).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
  QVERIFY2(lines.contains(QStringLiteral("Interrupted: heater off, nothing written.")), qPrintable(QString::fromLocal8Bit(seen)));
  QVERIFY(!QFile::exists(b.path("out.csv")));
}

void TestCliText::plotImageTitleAndSize() {
  Bench b;
  QVERIFY2(b.start("12AX7", "triode"), qPrintable(b.sim.errorOutput()));
  WriteSetup(b.path("s.vms"), 1, 2, 4);
  const CliRun titled = RunCli(b.dir.path(), {"trace", "s.vms", "--png", "t.png", "--title", "ECC83 Mullard", "--size", "800x500"});
  QVERIFY2(titled.exit == 0, qPrintable(titled.err));
  const CliRun plain = RunCli(b.dir.path(), {"trace", "s.vms", "--png", "p.png", "--size", "800x500"});
  QVERIFY2(plain.exit == 0, qPrintable(plain.err));
  const QImage t(b.path("t.png")), p(b.path("p.png"));
  QCOMPARE(t.size(), QSize(800, 500));
  QCOMPARE(p.size(), QSize(800, 500));
  // The title stands above the plot, left: ink there only in the titled image.
  const int inkTitled = DarkPixels(t, 0.12, 0.0, 0.6, 0.12), inkPlain = DarkPixels(p, 0.12, 0.0, 0.6, 0.12);
  QVERIFY2(inkTitled > inkPlain + 50, qPrintable(QStringLiteral("%1 against %2").arg(inkTitled).arg(inkPlain)));
  t.save(QStringLiteral(VELMOR_ARTIFACTS "/cli-trace-title-800x500.png"));
  const int sent = b.commands();
  QCOMPARE(RunCli(b.dir.path(), {"trace", "s.vms", "--png", "x.png", "--size", "80x50"}).exit, 2);
  QCOMPARE(RunCli(b.dir.path(), {"trace", "s.vms", "--png", "x.png", "--size", "wide"}).exit, 2);
  QCOMPARE(RunCli(b.dir.path(), {"trace", "s.vms", "--size", "800x500"}).exit, 2);
  QCOMPARE(b.commands(), sent); // refused before anything is sent
}

QTEST_MAIN(TestCliText)
#include "tst_clitext.moc"
