// SPDX-License-Identifier: GPL-3.0-or-later
// Box labels and the lot report as velmor-cli writes them from a library: every label's
// figures as pdftotext reads them, the A4 sheet's label outlines on the 70 x 37 mm grid as
// pdftoppm draws them at 72 dpi, one 62 mm label a page, the lot report's groups, spreads,
// tolerances and the tubes left over; the pages go to the artifacts folder as PNG.
#include "RealTime.h"
#include "library/Labels.h"
#include "library/Library.h"
#include "library/LotReport.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace library;

namespace {

const QDateTime kWhen = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);
const QStringList kSetup = {QStringLiteral(" 19500         dblVheat")};
constexpr int kTriodes = 25; // a full A4 sheet and one label on the next

QuickResult Triode(double ia1, double gm1, double ia2, double gm2, double va = 250) {
  QuickResult q;
  q.kind = 1;
  q.va = va;
  q.vs = va;
  q.vg = -2;
  q.sections = {QuickSection{ia1, std::nullopt, gm1, 62500, 100, std::nullopt, std::nullopt},
                QuickSection{ia2, std::nullopt, gm2, 64000, 98, std::nullopt, std::nullopt}};
  return q;
}

QuickResult Pentode(double ia, double is, double gm) {
  QuickResult q;
  q.kind = 2;
  q.va = 250;
  q.vs = 250;
  q.vg = -7.3;
  q.sections = {QuickSection{ia, is, gm, 38000, 19, std::nullopt, std::nullopt}};
  return q;
}

// T01..T25: 12AX7s whose figures climb 0.4 % a tube, so that neighbours pair; X1 far from
// all; Y1 tested at another anode voltage; E1..E3 EL84s. T01..T04 are quad Q1, E1 and E2 pair P1.
struct Lot {
  QTemporaryDir dir;
  bool make() {
    QString error;
    auto lib = Library::Open(dir.filePath(kLibraryFileName), &error);
    if (!lib) return false;
    bool ok = true;
    for (int i = 1; i <= kTriodes; ++i)
      ok = ok && lib->keepQuick(Label(i), QStringLiteral("12AX7"), {}, Triode(1.0 + 0.004 * i, 1.5 + 0.006 * i, 0.95 + 0.004 * i, 1.45 + 0.006 * i),
                                kSetup, kWhen.addSecs(i), &error);
    ok = ok && lib->keepQuick(QStringLiteral("X1"), QStringLiteral("12AX7"), {}, Triode(1.6, 2.5, 1.6, 2.5), kSetup, kWhen, &error);
    ok = ok && lib->keepQuick(QStringLiteral("Y1"), QStringLiteral("12AX7"), {}, Triode(1.0, 1.5, 1.0, 1.5, 200), kSetup, kWhen, &error);
    ok = ok && lib->keepQuick(QStringLiteral("E1"), QStringLiteral("EL84"), {}, Pentode(48.12, 5.234, 11.3), kSetup, kWhen, &error);
    ok = ok && lib->keepQuick(QStringLiteral("E2"), QStringLiteral("EL84"), {}, Pentode(48.5, 5.3, 11.1), kSetup, kWhen, &error);
    ok = ok && lib->keepQuick(QStringLiteral("E3"), QStringLiteral("EL84"), {}, Pentode(40.0, 4.1, 9.0), kSetup, kWhen, &error);
    ok = ok && lib->setGroups(QStringLiteral("12AX7"), {{"T01", "Q1"}, {"T02", "Q1"}, {"T03", "Q1"}, {"T04", "Q1"}}, &error);
    ok = ok && lib->setGroups(QStringLiteral("EL84"), {{"E1", "P1"}, {"E2", "P1"}}, &error);
    if (!ok) qWarning("%s", qPrintable(error));
    return ok;
  }
  static QString Label(int i) { return QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')); }
  QString path(const QString &name) const { return dir.filePath(name); }
  std::vector<LabelFields> fields(const QStringList &labels) const {
    QString error;
    auto lib = Library::Open(dir.filePath(kLibraryFileName), &error, false);
    std::vector<LabelFields> out;
    for (const QString &l : labels) out.push_back(FieldsOf({*lib->tube(l), lib->tests(l)}));
    return out;
  }
};

QString Run(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted()) return {};
  p.waitForFinished();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of one page (0: all), its white space made single.
QString PageText(const QString &pdf, int page = 0) {
  // -layout keeps each line as drawn: labels side by side, a table's row on one line.
  QStringList args{QStringLiteral("-layout")};
  if (page) args << "-f" << QString::number(page) << "-l" << QString::number(page);
  return Run(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-")).simplified();
}

int Pages(const QString &pdf) {
  const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(Run(QStringLiteral("pdfinfo"), {pdf}));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Writes the pages as PNG files NAME-1.png, ... to the artifacts folder.
void SavePages(const QString &pdf, const QString &name) {
  QProcess::execute(QStringLiteral("pdftoppm"), {"-png", "-r", "100", pdf, QStringLiteral(VELMOR_ARTIFACTS "/") + name});
}

// The positions (pixels) of the lines that cross at least `share` of the image, one per line:
// the middle of each run of neighbouring columns (vertical) or rows.
QList<double> Lines(const QImage &img, bool vertical, double share) {
  const int across = vertical ? img.width() : img.height(), along = vertical ? img.height() : img.width();
  QList<int> hits;
  for (int a = 0; a < across; ++a) {
    int dark = 0;
    for (int b = 0; b < along; ++b) dark += qGray(vertical ? img.pixel(a, b) : img.pixel(b, a)) < 235;
    if (dark >= share * along) hits << a;
  }
  QList<double> lines;
  for (int i = 0; i < hits.size();) {
    int j = i;
    while (j + 1 < hits.size() && hits[j + 1] == hits[j] + 1) ++j;
    lines << (hits[i] + hits[j]) / 2.0;
    i = j + 1;
  }
  return lines;
}

} // namespace

class TestLabels : public QObject {
  Q_OBJECT
  Lot m_lot;

private slots:
  void initTestCase();
  void fieldsOfTheLatestQuickTest();
  void a4SheetOnTheGrid();
  void rollLabelPerPage();
  void usage_data();
  void usage();
  void lotReport();
  void pentodeLotReport();
};

void TestLabels::initTestCase() {
  QVERIFY(m_lot.make());
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {QStringLiteral("-v")});
  if (!p.waitForStarted()) QSKIP("poppler-utils is not installed");
  p.waitForFinished();
}

void TestLabels::fieldsOfTheLatestQuickTest() {
  // A family kept after the quick test does not hide it; a tube never quick-tested says so.
  TubeSummary s{QStringLiteral("V1"), QStringLiteral("12AX7"), {}, 3, std::nullopt, kWhen, QStringLiteral("P4")};
  TestRecord old{1, kWhen, TestKind::Quick, kSetup, Triode(1.1, 1.6, 1.2, 1.7), std::nullopt};
  TestRecord latest{2, kWhen.addDays(3), TestKind::Quick, kSetup, Triode(1.087, 1.461, 0.9981, 1.394), std::nullopt};
  TestRecord family{3, kWhen.addDays(5), TestKind::Family, kSetup, std::nullopt, FamilyResult{}};
  const LabelFields f = FieldsOf({s, {old, latest, family}});
  QStringList rows;
  for (const LabelRow &r : LabelRows(f)) rows << (r.left + QLatin1Char('|') + r.right);
  QCOMPARE(rows, (QStringList{"V1|12AX7", "Group P4|" + kWhen.addDays(3).toLocalTime().date().toString(Qt::ISODate),
                              "Ia 1.087 / 0.9981 mA|", "gm 1.461 / 1.394 mA/V|", "Va 250 V  Vg -2 V|"}));
  LabelFields withBench = f;
  withBench.recipe = QStringLiteral("12AX7 at 250 V");
  withBench.bench = QStringLiteral("B2");
  QCOMPARE(LabelRows(withBench)[4].left, QStringLiteral("12AX7 at 250 V: Va 250 V  Vg -2 V"));
  QCOMPARE(LabelRows(withBench).back().left, QStringLiteral("Bench B2"));

  const LabelFields none = FieldsOf({TubeSummary{QStringLiteral("N1"), QStringLiteral("EL84"), {}, 1, std::nullopt, kWhen, {}}, {family}});
  QCOMPARE(LabelRows(none).back().left, QStringLiteral("No quick test kept"));
  const LabelFields pentode = FieldsOf({TubeSummary{QStringLiteral("E9"), QStringLiteral("EL84"), {}, 1, std::nullopt, kWhen, {}},
                                        {TestRecord{1, kWhen, TestKind::Quick, kSetup, Pentode(48.12, 5.234, 11.3), std::nullopt}}});
  QCOMPARE(LabelRows(pentode)[2].left, QStringLiteral("Ia 48.12 mA  Is 5.234 mA"));
  QCOMPARE(LabelRows(pentode)[4].left, QStringLiteral("Va 250 V  Vs 250 V  Vg -7.3 V"));
}

void TestLabels::a4SheetOnTheGrid() {
  QStringList labels;
  for (int i = 1; i <= kTriodes; ++i) labels << Lot::Label(i);
  labels << QStringLiteral("E1");
  const CliRun r = RunCli(m_lot.dir.path(), QStringList{"library", "labels"} + labels + QStringList{"--pdf", "sheet.pdf"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  const QString pdf = m_lot.path("sheet.pdf");
  QCOMPARE(Pages(pdf), 2); // 24 a sheet
  SavePages(pdf, QStringLiteral("labels-a4-24"));

  // Every label's every row, on its page.
  const std::vector<LabelFields> fields = m_lot.fields(labels);
  const QString pages[2] = {PageText(pdf, 1), PageText(pdf, 2)};
  for (size_t i = 0; i < fields.size(); ++i)
    for (const LabelRow &row : LabelRows(fields[i]))
      for (const QString &text : {row.left, row.right})
        QVERIFY2(pages[i / 24].contains(text.simplified()),
                 qPrintable(QStringLiteral("%1: \"%2\" missing from page %3:\n%4").arg(fields[i].label, text).arg(i / 24 + 1).arg(pages[i / 24])));
  // The figures as kept, to four digits: T07's, and the pentode's screen current.
  for (const char *want : {"T07 12AX7", "Ia 1.028 / 0.978 mA", "gm 1.542 / 1.492 mA/V", "Va 250 V Vg -2 V", "Group Q1"})
    QVERIFY2(pages[0].contains(QString::fromLatin1(want)), want);
  QVERIFY(pages[1].contains(QStringLiteral("Ia 48.12 mA Is 5.234 mA")));
  QVERIFY(pages[1].contains(QStringLiteral("gm 11.3 mA/V")));

  // The outlines at 72 dpi: a point a pixel, so the grid lies at k x 70 mm and k x 37 mm.
  const QString base = m_lot.path("sheet72");
  QCOMPARE(QProcess::execute(QStringLiteral("pdftoppm"), {"-png", "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf, base}), 0);
  const QImage page(base + QStringLiteral(".png"));
  QVERIFY(!page.isNull());
  QCOMPARE(page.size(), QSize(595, 842)); // A4
  const double px = 72 / 25.4;
  auto onGrid = [&](const QList<double> &found, double pitchMm, int count, const char *what) {
    // Each line found lies on the grid, and every inner grid line is found.
    for (double x : found) {
      const double k = std::round(x / (pitchMm * px));
      QVERIFY2(k >= 0 && k <= count && std::abs(x - k * pitchMm * px) <= 1.5,
               qPrintable(QStringLiteral("%1 line at %2 px is off the %3 mm grid").arg(QString::fromLatin1(what)).arg(x).arg(pitchMm)));
    }
    for (int k = 1; k < count; ++k) {
      bool seen = false;
      for (double x : found) seen = seen || std::abs(x - k * pitchMm * px) <= 1.5;
      QVERIFY2(seen, qPrintable(QStringLiteral("no %1 line at %2 mm").arg(QString::fromLatin1(what)).arg(k * pitchMm)));
    }
  };
  onGrid(Lines(page, true, 0.9), 70, 3, "vertical");
  onGrid(Lines(page, false, 0.9), 37, 8, "horizontal");
  // The last row ends at 296 mm: its bottom line is on the page.
  bool bottom = false;
  for (double y : Lines(page, false, 0.9)) bottom = bottom || std::abs(y - 296 * px) <= 1.5;
  QVERIFY(bottom);
}

void TestLabels::rollLabelPerPage() {
  const CliRun r = RunCli(m_lot.dir.path(), {"library", "labels", "--group", "q1", "P1", "--pdf", "roll.pdf", "--layout", "roll-62"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  const QString pdf = m_lot.path("roll.pdf");
  QCOMPARE(Pages(pdf), 6); // Q1's four, then P1's two
  // 62 x 37 mm, wide as the roll; the PDF's page box is in whole points.
  const QString info = Run(QStringLiteral("pdfinfo"), {pdf});
  const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
  QVERIFY2(size.hasMatch() && std::abs(size.captured(1).toDouble() - 62 * 72 / 25.4) <= 0.5 &&
               std::abs(size.captured(2).toDouble() - 37 * 72 / 25.4) <= 0.5,
           qPrintable(info));
  SavePages(pdf, QStringLiteral("labels-roll-62"));
  const QStringList order{"T01", "T02", "T03", "T04", "E1", "E2"};
  const std::vector<LabelFields> fields = m_lot.fields(order);
  for (int p = 0; p < 6; ++p) {
    const QString text = PageText(pdf, p + 1);
    for (const LabelRow &row : LabelRows(fields[size_t(p)]))
      QVERIFY2(text.contains(row.left.simplified()) && text.contains(row.right), qPrintable(order[p] + ": " + text));
  }
  // With a type, only its tubes of the group.
  QCOMPARE(RunCli(m_lot.dir.path(), {"library", "labels", "--group", "P1", "--type", "EL84", "--pdf", "p1.pdf"}).exit, 0);
  QCOMPARE(Pages(m_lot.path("p1.pdf")), 1);
}

void TestLabels::usage_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("exit");
  QTest::addColumn<QString>("error");
  QTest::newRow("no tube") << QStringList{"--pdf", "x.pdf"} << 2 << "library labels takes LABEL.. or --group NAME..";
  QTest::newRow("no file") << QStringList{"T01"} << 2 << "library labels takes LABEL..";
  QTest::newRow("unknown layout") << QStringList{"T01", "--pdf", "x.pdf", "--layout", "a5"} << 2 << "--layout takes a4-24 or roll-62, not a5";
  QTest::newRow("type without group") << QStringList{"T01", "--type", "12AX7", "--pdf", "x.pdf"} << 2 << "library labels takes";
  QTest::newRow("unknown tube") << QStringList{"T01", "Z9", "--pdf", "x.pdf"} << 4 << "The library holds no tube \"Z9\"";
  QTest::newRow("empty group") << QStringList{"--group", "Q1", "Q7", "--pdf", "x.pdf"} << 4 << "The library holds no tube of group \"Q7\"";
  QTest::newRow("group of another type") << QStringList{"--group", "P1", "--type", "12AX7", "--pdf", "x.pdf"} << 4
                                         << "The library holds no tube of group \"P1\"";
  QTest::newRow("unknown type") << QStringList{"--group", "P1", "--type", "6Z9", "--pdf", "x.pdf"} << 4 << "The library knows no tube type \"6Z9\"";
  QTest::newRow("a folder for the file") << QStringList{"T01", "--pdf", "."} << 3 << "The labels could not be saved as";
}

void TestLabels::usage() {
  QFETCH(QStringList, args);
  QFETCH(int, exit);
  QFETCH(QString, error);
  const CliRun r = RunCli(m_lot.dir.path(), QStringList{"library", "labels"} + args);
  QCOMPARE(r.exit, exit);
  QVERIFY2(r.err.contains(error), qPrintable(r.err));
  QVERIFY(!QFile::exists(m_lot.path("x.pdf")));
}

void TestLabels::lotReport() {
  const CliRun r = RunCli(m_lot.dir.path(), {"--json", "match", "--type", "ECC83", "--pairs", "--tol-ia", "1", "--tol-gm", "1.5", "--report", "lot.pdf"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  const QJsonObject result = r.json();
  const QJsonArray groups = result.value("groups").toArray();
  QCOMPARE(groups.size(), 12); // 25 neighbours pair up, one of them left over with X1
  const QString pdf = m_lot.path("lot.pdf");
  SavePages(pdf, QStringLiteral("lot-report"));
  const QString text = PageText(pdf);
  for (const char *want : {"Lot report: 12AX7, 12 pairs", "Compared at Va 250 V, Va2 250 V, Vg -2 V",
                           "Tolerances: Ia 1 %, gm 1.5 % of the two tubes' mean", "Label Ia1 mA gm1 mA/V Ia2 mA gm2 mA/V Balance",
                           "Not compared: Y1 (tested at other conditions)"})
    QVERIFY2(text.contains(QString::fromLatin1(want)), qPrintable(QStringLiteral("%1 missing from:\n%2").arg(QString::fromLatin1(want), text)));
  // Each group: its name and spread, then each member with its figures in the lot's order.
  for (const QJsonValue &v : groups) {
    const QJsonObject g = v.toObject();
    QString want = QStringLiteral("%1 spread %2 %").arg(g.value("name").toString()).arg(g.value("spread").toDouble() * 100, 0, 'f', 2);
    QVERIFY2(text.contains(want), qPrintable(want));
    for (const QJsonValue &l : g.value("labels").toArray()) {
      const int i = l.toString().mid(1).toInt();
      want = QStringLiteral("%1 %2 %3 %4 %5").arg(l.toString()).arg(1.0 + 0.004 * i, 0, 'f', 3).arg(1.5 + 0.006 * i, 0, 'f', 3)
                 .arg(0.95 + 0.004 * i, 0, 'f', 3).arg(1.45 + 0.006 * i, 0, 'f', 3);
      QVERIFY2(text.contains(want), qPrintable(want + " missing from:\n" + text));
    }
  }
  // Neighbours 0.4 % apart in Ia and gm: each pair's spread row says so, per figure.
  QVERIFY2(text.contains(QRegularExpression(QStringLiteral("spread 0\\.[34]\\d % 0\\.[34]\\d % 0\\.[34]\\d % 0\\.[34]\\d %"))), qPrintable(text));
  const QJsonArray left = result.value("left").toArray();
  QCOMPARE(left.size(), 2);
  QVERIFY2(text.contains(QStringLiteral("Left over: 2")), qPrintable(text));
  for (const QJsonValue &l : left) QVERIFY2(text.contains(l.toString() + QLatin1Char(' ')), qPrintable(l.toString()));
  QVERIFY(text.contains(QStringLiteral("X1 1.600 2.500 1.600 2.500")));
}

void TestLabels::pentodeLotReport() {
  const CliRun r = RunCli(m_lot.dir.path(), {"match", "--type", "EL84", "--pairs", "--report", "el84.pdf"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  const QString text = PageText(m_lot.path("el84.pdf"));
  for (const char *want : {"Lot report: EL84, 1 pair", "Compared at Va 250 V, Vs 250 V, Vg -7.3 V",
                           "Tolerances: Ia 5 %, gm 5 %, Is 10 % of the two tubes' mean", "Label Ia mA gm mA/V Is mA",
                           "E1 48.120 11.300 5.234", "E2 48.500 11.100 5.300", "Left over: 1", "E3 40.000 9.000 4.100"})
    QVERIFY2(text.contains(QString::fromLatin1(want)), qPrintable(QStringLiteral("%1 missing from:\n%2").arg(QString::fromLatin1(want), text)));
  // Is of the two: |5.234 - 5.3| / 5.267 = 1.25 %.
  QVERIFY2(text.contains(QStringLiteral("spread 0.79 % 1.79 % 1.25 %")), qPrintable(text));
  // A mate search writes no report.
  QCOMPARE(RunCli(m_lot.dir.path(), {"match", "--type", "EL84", "--mate", "E1", "--report", "m.pdf"}).exit, 2);
}

QTEST_MAIN(TestLabels)
#include "tst_labels.moc"
