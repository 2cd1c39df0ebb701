// SPDX-License-Identifier: GPL-3.0-or-later
// The starter set of tube types: every shipped line loads, with its sheet named and its point
// inside its own limits; a faulty line is left out with a message naming it while the others
// load; the figures an outside check found wrong stay mended; the stock models.
#include "library/TubeType.h"

#include <QFile>
#include <QTest>

using namespace library;

namespace {

const QString kHeader = QStringLiteral(
    "name,aliases,kind,heater_v,heater_a,pa_max_w,va_max_v,vs_max_v,va,vs,vg,ia_ma,is_ma,gm_ma_per_v,mu,ra_ohm,"
    "source,model,model_of,MU,EX,KG1,KP,KVB,KG2,model_source\n");
// Sound lines of each kind, to put a faulty one between.
const QString kTriode = QStringLiteral("T1,,triode,6.3,0.3,2.5,300,,250,,-8,9,,2.6,20,7700,sheet T1,,,,,,,,,\n");
const QString kPentode =
    QStringLiteral("P1,,pentode,6.3,0.9,30,500,450,250,250,-14,72,5,6,,22500,sheet P1,koren-pentode,,8.7,1.35,1460,48,12,4500,Koren\n");

} // namespace

class TestTubeTypes : public QObject {
  Q_OBJECT
private slots:
  void everyShippedLineLoads();
  void faultyLineIsSkipped_data();
  void faultyLineIsSkipped();
  void wrongHeaderTakesNothing();
  void mendedFigures();
  void stockModels();
};

void TestTubeTypes::everyShippedLineLoads() {
  QStringList skipped;
  const std::vector<TubeType> types = StarterTypes(&skipped);
  QVERIFY2(skipped.isEmpty(), qPrintable(skipped.join(QLatin1Char('\n'))));
  // As many types as the file has lines after its header.
  QFile f(QStringLiteral(VELMOR_TEST_DATA "/../data/tube-types.csv"));
  QVERIFY(f.open(QIODevice::ReadOnly));
  int lines = 0;
  for (const QByteArray &l : f.readAll().split('\n'))
    if (!l.trimmed().isEmpty() && !l.startsWith('#')) ++lines;
  QCOMPARE(int(types.size()), lines - 1);
  for (const TubeType &t : types) {
    QVERIFY2(TypeFault(t).isEmpty(), qPrintable(TypeFault(t)));
    // A sheet named, not a bare maker's key.
    QVERIFY2(t.source.contains(QLatin1Char(' ')), qPrintable(t.name + QStringLiteral(": ") + t.source));
  }
}

void TestTubeTypes::faultyLineIsSkipped_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<QString>("message");
  // The point beyond the sheet's dissipation: 250 V x 12 mA = 3 W against 2.5 W.
  QTest::newRow("dissipation") << QStringLiteral("X1,,triode,6.3,0.3,2.5,300,,250,,-8,12,,2.6,20,7700,s,,,,,,,,,")
                               << QStringLiteral("line 3 (X1): X1: the reference point dissipates 3 W (250 V x 12 mA), above the anode limit of 2.5 W");
  QTest::newRow("screen above its limit")
      << QStringLiteral("X2,,pentode,6.3,0.9,30,500,200,250,250,-14,72,5,6,,22500,s,,,,,,,,,")
      << QStringLiteral("line 3 (X2): X2: the reference screen voltage 250 V is above the screen limit of 200 V");
  QTest::newRow("not a number") << QStringLiteral("X3,,triode,6.3,0.3,2.5,300,,250,,-8,nine,,2.6,20,7700,s,,,,,,,,,")
                                << QStringLiteral("line 3 (X3): ia_ma is not as the set takes it");
  QTest::newRow("cells") << QStringLiteral("X4,,triode,6.3") << QStringLiteral("line 3 (X4): 4 cells, not 26");
  QTest::newRow("kind") << QStringLiteral("X5,,tetrode,6.3,0.3,2.5,300,,250,,-8,9,,2.6,20,7700,s,,,,,,,,,")
                        << QStringLiteral("line 3 (X5): unknown kind \"tetrode\"");
  QTest::newRow("alias taken") << QStringLiteral("X6,P1,triode,6.3,0.3,2.5,300,,250,,-8,9,,2.6,20,7700,s,,,,,,,,,")
                               << QStringLiteral("line 3 (X6): the name P1 is taken by P1");
  QTest::newRow("pentode model for a triode")
      << QStringLiteral("X7,,triode,6.3,0.3,2.5,300,,250,,-8,9,,2.6,20,7700,s,koren-pentode,,8.7,1.35,1460,48,12,4500,K")
      << QStringLiteral("line 3 (X7): X7: a koren-pentode model does not describe a triode");
  QTest::newRow("model parameter missing")
      << QStringLiteral("X8,,triode,6.3,0.3,2.5,300,,250,,-8,9,,2.6,20,7700,s,koren-triode,,20,,1730,300,300,,K")
      << QStringLiteral("line 3 (X8): EX is not as the set takes it");
  QTest::newRow("unknown model") << QStringLiteral("X9,,triode,6.3,0.3,2.5,300,,250,,-8,9,,2.6,20,7700,s,spice,,1,1,1,1,1,,K")
                                 << QStringLiteral("line 3 (X9): unknown model \"spice\" (koren-triode or koren-pentode)");
}

void TestTubeTypes::faultyLineIsSkipped() {
  QFETCH(QString, line);
  QFETCH(QString, message);
  QStringList skipped;
  const auto types = ParseTypesCsv(kHeader + kPentode + line + QLatin1Char('\n') + kTriode, &skipped);
  QCOMPARE(skipped, QStringList{message});
  // The lines around it still load.
  QCOMPARE(types.size(), size_t(2));
  QCOMPARE(types[0].name, QStringLiteral("P1"));
  QCOMPARE(types[1].name, QStringLiteral("T1"));
}

void TestTubeTypes::wrongHeaderTakesNothing() {
  QStringList skipped;
  QVERIFY(ParseTypesCsv(QStringLiteral("name,x\n") + kTriode, &skipped).empty());
  QCOMPARE(skipped.size(), 1);
  QVERIFY2(skipped[0].startsWith(QStringLiteral("line 1: the header must be name,aliases,")), qPrintable(skipped[0]));
}

void TestTubeTypes::mendedFigures() {
  const auto e88cc = StarterType(QStringLiteral("E88CC"));
  QVERIFY(e88cc);
  QCOMPARE(e88cc->ref.vg, -1.2);
  QVERIFY(e88cc->source.contains(QStringLiteral("E88CC")));
  // Names that are not the type, or a type with other ratings, are no aliases.
  for (const char *n : {"6F22", "6Zh32P", "6N23P", "6P14P", "7189", "6P27S", "5881", "6L6", "6P6S", "6P1P"}) {
    const auto t = StarterType(QString::fromLatin1(n));
    QVERIFY2(!t || t->name == QString::fromLatin1(n), n);
  }
  const auto el34 = StarterType(QStringLiteral("EL34"));
  QVERIFY(el34);
  QCOMPARE(el34->ref.vg, -13.5);
  QVERIFY(el34->source.contains(QStringLiteral("Philips")));
  QVERIFY(StarterType(QStringLiteral("300B"))->source.contains(QStringLiteral("current")));
  QCOMPARE(StarterType(QStringLiteral("KT66"))->ref.isMa.value_or(0), 6.3);
  QCOMPARE(StarterType(QStringLiteral("KT88"))->ref.isMa.value_or(0), 3.0);
}

void TestTubeTypes::stockModels() {
  const auto ax7 = StarterType(QStringLiteral("ECC83"));
  QVERIFY(ax7 && ax7->stock);
  QCOMPARE(ax7->stock->kind, model::Kind::Triode);
  QCOMPARE(model::ParamValues(model::Kind::Triode, ax7->stock->params), (std::vector<double>{100, 1.4, 1060, 600, 300}));
  QVERIFY(ax7->stock->source.contains(QStringLiteral("Koren")));
  QCOMPARE(ax7->stockTube(), QStringLiteral("12AX7"));
  // A set published for a sister type says whose it is.
  QCOMPARE(StarterType(QStringLiteral("6922"))->stockTube(), QStringLiteral("6DJ8"));
  const auto el34 = StarterType(QStringLiteral("EL34"));
  QVERIFY(el34->stock);
  QCOMPARE(el34->stock->kind, model::Kind::Pentode);
  QVERIFY(el34->stock->params.KG2 > 0);
  // Where no set is published, none is made up.
  QVERIFY(!StarterType(QStringLiteral("EF86"))->stock);
}

QTEST_GUILESS_MAIN(TestTubeTypes)
#include "tst_tubetypes.moc"
