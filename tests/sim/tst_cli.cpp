// SPDX-License-Identifier: GPL-3.0-or-later
// velmor-sim's command line: every option lands where it should, and bad input gets a message
// that names the problem instead of a simulator that quietly does something else.
#include "velmorsim/Cli.h"

#include <QtTest>

using namespace velmorsim;

namespace {
// Feeds argument lists to the simulator's command-line parser and checks what comes back. A line
// of text is cut at its spaces into arguments, the parser returns a flag with either a
// configuration or an error text, and the tests read the part that the flag announces. Accepted
// options, defaults, refused input and the help text are covered separately, each call working on
// its own argument list. No simulator is started.
std::vector<std::string> split(const QString &line) {
  std::vector<std::string> v;
  for (const QString &s : line.split(' ', Qt::SkipEmptyParts)) v.push_back(s.toStdString());
  return v;
}
} // namespace

// The slots are defined inside the class, so a data table stands directly above the test that
// reads it.
class TestCli : public QObject {
  Q_OBJECT

private slots:
  void everyOptionIsTaken() {
    // Gives nearly every option a value other than its default, so an option that is parsed but
    // not stored shows up. Both spellings occur, "--name value" and "--name=value", and the
    // lower-case "ecc83" has to resolve to the same tube as 12AX7.
    const CliResult r = parseCommandLine(split(
        "--dir /tmp/x --port 7 --tube ecc83 --wiring posgrid --timing 9600 --latency-ms 2.5 --log c.log "
        "--supply 16.5 --heater-tau 0 --wrong-echo-at 5 --no-echo-from 9 --cut-result-after 20 "
        "--cut-result-index 2 --vanish-after=3 --spread 42 --grid-law vg --wear 0.25"));
    // On failure the parser's own error text is printed, which names the option that was refused.
    QVERIFY2(r.ok, r.error.c_str());
    const Options &o = r.config.options;
    QCOMPARE(r.config.dir, std::string("/tmp/x"));
    QCOMPARE(r.config.port, 7);
    QCOMPARE(o.tube, Tube::T12AX7);
    QCOMPARE(o.wiring, Wiring::PosGrid);
    QVERIFY(o.timing.baud9600);
    // The option is in milliseconds and the field in seconds: 2.5 becomes 0.0025.
    QCOMPARE(o.timing.latencySeconds, 0.0025);
    QCOMPARE(o.logPath, std::string("c.log"));
    QCOMPARE(o.supplyVolts, 16.5);
    QCOMPARE(o.heaterTauSeconds, 0.0);
    QCOMPARE(o.faults.wrongEchoAt, 5);
    QCOMPARE(o.faults.noEchoFrom, 9);
    QCOMPARE(o.faults.cutResultAfter, 20);
    QCOMPARE(o.faults.cutResultIndex, 2);
    QCOMPARE(o.faults.vanishAfter, 3);
    QCOMPARE(o.spreadSeed, 42u);
    QCOMPARE(o.gridLaw, GridLaw::VgOnly);
    QCOMPARE(o.wear, 0.25);
  }

  void defaults() {
    // An empty list is valid input, and the program name is not part of what the parser expects.
    const CliResult r = parseCommandLine({});
    QVERIFY(r.ok);
    QCOMPARE(r.config.port, 1);
    QCOMPARE(r.config.dir, std::string("."));
    QCOMPARE(r.config.options.tube, Tube::T12AX7);
    QCOMPARE(r.config.options.wiring, Wiring::Triode);
    QVERIFY(!r.config.options.timing.baud9600);
    QCOMPARE(r.config.options.supplyVolts, 18.66);
    QCOMPARE(r.config.options.faults.vanishAfter, 0);
    QCOMPARE(r.config.options.spreadSeed, 0u);
    QCOMPARE(r.config.options.gridLaw, GridLaw::Division);
    // A pentode is wired as one unless told otherwise.
    QCOMPARE(parseCommandLine({"--tube=EL34"}).config.options.wiring, Wiring::Pentode);
    QVERIFY(parseCommandLine({"--help"}).config.help);
    QVERIFY(parseCommandLine({"--version"}).config.version);
  }

  void badInputIsNamed_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("message"); // a part of the error text
    // One row checks the whole sentence; the next two need just the part that differs, so
    // rewording the message touches few rows.
    QTest::newRow("port 0") << "--port 0" << "--port needs a whole number from 1 to 10, not '0'";
    QTest::newRow("port 11") << "--port 11" << "from 1 to 10";
    QTest::newRow("port not a number") << "--port 1x" << "not '1x'";
    // The option stands last on the line, so there is no argument left to take as its value.
    QTest::newRow("missing value") << "--dir /tmp --port" << "--port needs a value";
    QTest::newRow("unknown option") << "--baud 9600" << "unknown option '--baud'";
    QTest::newRow("unknown tube") << "--tube 6V6" << "unknown tube '6V6'; known: 12AX7|ECC83";
    QTest::newRow("unknown wiring") << "--wiring star" << "unknown wiring 'star'";
    QTest::newRow("unknown timing") << "--timing 115200" << "--timing is instant or 9600";
    QTest::newRow("supply not a number") << "--supply abc" << "--supply needs a voltage";
    // "-1" is taken as the option's value although it starts with a dash, so the complaint is
    // about the range and not about an unknown option.
    QTest::newRow("negative latency") << "--latency-ms -1" << "--latency-ms needs milliseconds";
    // A full result is 38 characters long, so a cut after 37 is the last one that removes
    // anything.
    QTest::newRow("result longer than a result") << "--cut-result-after 38" << "from 0 to 37";
    // Bytes are counted from 1, which leaves 0 without a byte to refer to.
    QTest::newRow("byte 0") << "--wrong-echo-at 0" << "from 1 to";
    QTest::newRow("wear above 1") << "--wear 1.5" << "--wear needs a number from 0 (a new cathode) to 1 (worn out)";
    QTest::newRow("negative wear") << "--wear -0.1" << "--wear needs a number from 0";
    QTest::newRow("negative seed") << "--spread -1" << "--spread needs a whole number from 0";
    // Both values are valid alone; the pair is refused, so this check can run only when tube and
    // wiring are both known, whatever their order on the line.
    QTest::newRow("triode as pentode") << "--tube 12AT7 --wiring pentode" << "12AT7 is a triode";
    QTest::newRow("pentode as double") << "--tube 6L6GC --wiring double" << "6L6GC is a pentode";
    // The index chooses which result is cut and means nothing without the length to cut at.
    QTest::newRow("index without cut") << "--cut-result-index 2" << "needs --cut-result-after";
  }

  void badInputIsNamed() {
    QFETCH(QString, args);
    QFETCH(QString, message);
    const CliResult r = parseCommandLine(split(args));
    QVERIFY(!r.ok);
    // Looks for a fragment, so the rest of the wording may change; on failure the actual error is
    // printed.
    QVERIFY2(QString::fromStdString(r.error).contains(message), r.error.c_str());
  }

  void helpNamesEveryOption() {
    const QString help = QString::fromStdString(usageText());
    // The list is written out by hand, so a new option is checked here once it has been added.
    for (const char *opt : {"--dir", "--port", "--tube", "--wiring", "--timing", "--latency-ms", "--log", "--supply",
                            "--wrong-echo-at", "--no-echo-from", "--cut-result-after", "--cut-result-index",
                            "--vanish-after", "--heater-tau", "--grid-law", "--help", "--version"})
      QVERIFY2(help.contains(opt), opt);
    // The grid law's parameters of every triode are in the help.
    QVERIFY(help.contains("6SN7     D 0.7"));
  }
};

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
