// SPDX-License-Identifier: GPL-3.0-or-later
// The velmor-sim executable on a real pseudo-terminal, reached the way the program reaches a
// serial port: through the comN link, with plain POSIX calls. Kept short: a few exchanges.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

const std::string kSettings = "00000000008F400808";
const std::string kPing = "500000000000000000";

// A started velmor-sim and the link path it announced.
struct Sim {
  QProcess proc;
  QString link;

  bool start(const QStringList &args) {
    proc.start(VELMOR_SIM_EXE, args);
    if (!proc.waitForStarted(3000)) return false;
    while (!proc.canReadLine()) {
      if (proc.state() != QProcess::Running || !proc.waitForReadyRead(3000)) return false;
    }
    link = QString::fromLocal8Bit(proc.readLine()).trimmed();
    return true;
  }
  ~Sim() {
    if (proc.state() == QProcess::Running) {
      proc.terminate();
      if (!proc.waitForFinished(3000)) proc.kill();
      proc.waitForFinished(1000);
    }
  }
};

int openRaw(const QString &path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// Up to n bytes, giving up after timeoutMs without a byte.
std::string readBytes(int fd, size_t n, int timeoutMs = 2000) {
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) break;
    char c;
    if (::read(fd, &c, 1) != 1) break;
    got += c;
  }
  return got;
}

// Stop-and-wait, as the program does: the echoes that came back.
std::string sendCommand(int fd, const std::string &cmd) {
  std::string echoes;
  for (char c : cmd) {
    if (::write(fd, &c, 1) != 1) break;
    const std::string e = readBytes(fd, 1);
    if (e.empty()) break;
    echoes += e;
  }
  return echoes;
}

} // namespace

class TestPty : public QObject {
  Q_OBJECT

private slots:
  void servesCommandsThroughTheLink_data() {
    QTest::addColumn<QStringList>("timing");
    QTest::newRow("instant") << QStringList{};
    QTest::newRow("9600 baud and adapter latency") << QStringList{"--timing", "9600", "--latency-ms", "2"};
  }

  void servesCommandsThroughTheLink() {
    QFETCH(QStringList, timing);
    QTemporaryDir dir;
    const QString log = dir.filePath("commands.log");
    Sim sim;
    QVERIFY2(sim.start(QStringList{"--dir", dir.path(), "--port", "2", "--log", log} + timing),
             qPrintable(sim.proc.readAllStandardError()));
    QCOMPARE(sim.link, QFileInfo(dir.path()).canonicalFilePath() + "/com2");
    QVERIFY(QFileInfo(sim.link).isSymLink());

    const int fd = openRaw(sim.link);
    QVERIFY(fd >= 0);
    QCOMPARE(sendCommand(fd, kSettings), kSettings);
    QCOMPARE(::write(fd, "1'", 2), ssize_t(2)); // the escape is not echoed and drops the "1"
    QCOMPARE(readBytes(fd, 2, 200), std::string("1"));
    QCOMPARE(sendCommand(fd, kPing), kPing);
    const std::string result = readBytes(fd, 38);
    QCOMPARE(result.size(), size_t(38));
    const int vpower = std::stoi(result.substr(26, 4), nullptr, 16);
    QVERIFY(std::abs(vpower * 5.0 / 1024.0 * 8600.0 / 1800.0 - 18.66) < 0.025);
    QVERIFY(readBytes(fd, 1, 50).empty()); // nothing after the result
    ::close(fd);

    // The link outlives the program closing its end; the simulator removes it on SIGTERM.
    QVERIFY(QFileInfo::exists(sim.link));
    sim.proc.terminate();
    QVERIFY(sim.proc.waitForFinished(3000));
    QCOMPARE(sim.proc.exitCode(), 0);
    QVERIFY(!QFileInfo(sim.link).isSymLink());

    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray::fromStdString(kSettings + "\n" + kPing + "\n"));
  }

  void vanishingPortHangsUpAndRemovesTheLink() {
    QTemporaryDir dir;
    Sim sim;
    QVERIFY(sim.start({"--dir", dir.path(), "--vanish-after", "1"}));
    const int fd = openRaw(sim.link);
    QVERIFY(fd >= 0);
    QCOMPARE(sendCommand(fd, kPing), kPing);
    QCOMPARE(readBytes(fd, 38).size(), size_t(38)); // the last command is still answered
    QVERIFY(sim.proc.waitForFinished(3000));
    QVERIFY(!QFileInfo(sim.link).isSymLink());
    // The program's side now sees a hang-up, not a silent port.
    pollfd p{fd, POLLIN, 0};
    QCOMPARE(poll(&p, 1, 1000), 1);
    QVERIFY(p.revents & (POLLHUP | POLLERR));
    ::close(fd);
  }

  void leavesWhatIsNotItsOwnAlone() {
    QTemporaryDir dir;
    QFile keep(dir.filePath("com1"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("user data");
    keep.close();
    Sim sim;
    QVERIFY(!sim.start({"--dir", dir.path()}));
    if (sim.proc.state() != QProcess::NotRunning) QVERIFY(sim.proc.waitForFinished(3000));
    QCOMPARE(sim.proc.exitCode(), 1);
    QVERIFY(sim.proc.readAllStandardError().contains("exists and is not a link"));
    QVERIFY(keep.open(QIODevice::ReadOnly));
    QCOMPARE(keep.readAll(), QByteArray("user data"));
  }

  void replacesAStaleLink() {
    QTemporaryDir dir;
    QVERIFY(QFile::link("/dev/pts/no-such-pty", dir.filePath("com1")));
    Sim sim;
    QVERIFY(sim.start({"--dir", dir.path()}));
    QVERIFY(QFileInfo(sim.link).symLinkTarget().startsWith("/dev/pts/"));
    QVERIFY(QFileInfo::exists(sim.link));
  }

  void badCommandLineExitsWithAMessage() {
    QProcess proc;
    proc.start(VELMOR_SIM_EXE, {"--port", "12"});
    QVERIFY(proc.waitForFinished(3000));
    QCOMPARE(proc.exitCode(), 2);
    QVERIFY(proc.readAllStandardError().contains("--port needs a whole number from 1 to 10"));
    QVERIFY(proc.readAllStandardOutput().isEmpty());
  }
};

QTEST_MAIN(TestPty)
#include "tst_pty.moc"
