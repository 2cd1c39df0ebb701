// SPDX-License-Identifier: GPL-3.0-or-later
// The shared number and file-line helpers.
#include "base/Numbers.h"
#include "files/TextFile.h"

#include <QTest>
#include <cmath>

class TestNumbers : public QObject {
  Q_OBJECT
private slots:
  void decimals_data();
  void decimals();
  void shortestText();
  void int16Conversion();
  void valueLines();
  void fileText_data();
  void fileText();
};

void TestNumbers::decimals_data() {
  QTest::addColumn<double>("v");
  QTest::addColumn<int>("i");
  QTest::addColumn<double>("expected");
  QTest::newRow("1.27/1") << 1.27 << 1 << 1.2;
  QTest::newRow("-1.25/1") << -1.25 << 1 << -1.3;
  QTest::newRow("243.941/1") << 243.941 << 1 << 243.9;
  QTest::newRow("1.3/1 stays") << 1.3 << 1 << 1.3;
  QTest::newRow("-10/2") << -10.0 << 2 << -10.0;
  QTest::newRow("6.3/2") << 6.3 << 2 << 6.3;
  // 4.35 is stored as 4.34999...: the decimal number is cut, not its binary neighbour.
  QTest::newRow("4.35/2") << 4.35 << 2 << 4.35;
  QTest::newRow("-4.35/2") << -4.35 << 2 << -4.35;
  QTest::newRow("4.359/2") << 4.359 << 2 << 4.35;
  QTest::newRow("7.0225/0") << 7.0225 << 0 << 7.0;
  QTest::newRow("2.34567/3") << 2.34567 << 3 << 2.345;
  QTest::newRow("i out of range") << 5.5 << 4 << 0.0;
  QTest::newRow("i negative") << 5.5 << -1 << 0.0;
  // A value this large has no decimals to cut; scaling it up must not turn it into infinity.
  QTest::newRow("-3e306/3") << -3e306 << 3 << -3e306;
  QTest::newRow("1.7e308/1") << 1.7e308 << 1 << 1.7e308;
  // A flat fitted curve's dV/dIa: the nudge never reaches a whole unit of the last decimal.
  QTest::newRow("1e8/2") << 1e8 << 2 << 1e8;
  QTest::newRow("-1e8/2") << -1e8 << 2 << -1e8;
  QTest::newRow("2e9/1") << 2e9 << 1 << 2e9;
  QTest::newRow("99999999.999/2") << 99999999.999 << 2 << 99999999.99;
  QTest::newRow("123456789.35/2 stays") << 123456789.35 << 2 << 123456789.35;
}

void TestNumbers::decimals() {
  QFETCH(double, v);
  QFETCH(int, i);
  QFETCH(double, expected);
  QCOMPARE(Decimals(v, i), expected);
}

void TestNumbers::shortestText() {
  const QList<QPair<double, QString>> cases = {
      {200, "200"}, {6.3, "6.3"}, {-10, "-10"}, {0, "0"}, {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"}, {18.663, "18.663"}, {1e-5, "1e-05"}, {32767, "32767"},
      {100000, "100000"}, {1e8, "100000000"}, {-2e6, "-2000000"}, {0.0001, "0.0001"}, {0.00025, "0.00025"},
      {123456789012345.0, "123456789012345"}, {1e15, "1e+15"}};
  for (const auto &[v, text] : cases) {
    QCOMPARE(ShortestText(v), text);
    QCOMPARE(ReadNumber(text).value_or(-999), QString(text).toDouble());
  }
  QVERIFY(!ReadNumber(QStringLiteral("abc")));
  QVERIFY(!ReadNumber(QString()));
  QVERIFY(!ReadNumber(QStringLiteral("  ")));
  QCOMPARE(*ReadNumber(QStringLiteral(" 12.5 ")), 12.5);
  QCOMPARE(PrintNumber(5), QStringLiteral(" 5 "));
  QCOMPARE(PrintNumber(-2.5), QStringLiteral("-2.5 "));
}

void TestNumbers::int16Conversion() {
  QCOMPARE(*ToInt16(2.5), int16_t(2));
  QCOMPARE(*ToInt16(3.5), int16_t(4));
  QCOMPARE(*ToInt16(-2.5), int16_t(-2));
  QCOMPARE(*ToInt16(500.5), int16_t(500));
  QCOMPARE(*ToInt16(501.5), int16_t(502));
  QCOMPARE(*ToInt16(-3.5), int16_t(-4));
  QCOMPARE(*ToInt16(0.49999999999999994), int16_t(0));
  QCOMPARE(RoundHalfEven(1e17 + 2), 1e17 + 2);
  QVERIFY(std::isnan(RoundHalfEven(std::nan(""))));
  QCOMPARE(*ToInt16(32767.4), int16_t(32767));
  QVERIFY(!ToInt16(32767.5));
  QVERIFY(!ToInt16(-32768.6));
  QCOMPARE(ToInt16Clamped(1e9), int16_t(32767));
  QCOMPARE(ToInt16Clamped(-1e9), int16_t(-32768));
}

void TestNumbers::valueLines() {
  QCOMPARE(ValueLine(1000, "'Va Gain"), QStringLiteral(" 1000         'Va Gain"));
  QCOMPARE(ValueLine(19500, "x").indexOf('x'), 14); // the comment starts in column 15
  QCOMPARE(ValueLine(-1, "x"), QStringLiteral("-1            x"));
  QCOMPARE(IndexedLine(1, "pinning position ", 3), QStringLiteral(" 1            pinning position  3 "));
  QCOMPARE(*ReadValueLine(" 1000         'Va Gain"), 1000LL);
  QCOMPARE(*ReadValueLine("-20   x"), -20LL);
  QVERIFY(!ReadValueLine("abc 1"));
  QVERIFY(!ReadValueLine(""));
  QVERIFY(!ReadValueLine(" 12.5 x"));
}

void TestNumbers::fileText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("written"); // the text is written as these bytes, not only read from them
  const auto u = [](const char *s) { return QString::fromUtf8(s); };
  QTest::newRow("plain") << "Title" << QByteArray("Title") << true;
  // Everything code page 1252 holds stays one byte, as the files always were.
  QTest::newRow("Latin-1") << u("\xC2\xB5" "A \xC2\xB1 5\xC2\xB0") << QByteArray("\xB5" "A \xB1 5\xB0") << true;
  QTest::newRow("euro") << u("\xE2\x82\xAC 12") << QByteArray("\x80 12") << true;
  QTest::newRow("quotes and dash") << u("\xE2\x80\x9C" "EL84\xE2\x80\x9D \xE2\x80\x93 x")
                                   << QByteArray("\x93" "EL84\x94 \x96 x") << true;
  // A character it lacks: the whole file in UTF-8.
  QTest::newRow("ohm") << u("4.7 k\xCE\xA9 \xC2\xB5") << QByteArray("4.7 k\xCE\xA9 \xC2\xB5") << true;
  // Code page 1252 bytes that would read back as UTF-8 ("\xC3\xA9" is an e acute).
  QTest::newRow("1252 text that reads as UTF-8") << u("\xC3\x83\xC2\xA9") << QByteArray("\xC3\x83\xC2\xA9") << true;
  QTest::newRow("Greek mu") << u("\xCE\xBC=100") << QByteArray("\xCE\xBC=100") << true;
  // Read only: a UTF-8 file from elsewhere, with its byte order mark; code page 1252 bytes
  // that are no UTF-8.
  QTest::newRow("UTF-8 with byte order mark") << u("\xE2\x82\xAC") << QByteArray("\xEF\xBB\xBF\xE2\x82\xAC") << false;
  // One byte that is no UTF-8 makes the whole file code page 1252.
  QTest::newRow("1252 file with UTF-8-like bytes") << u("\xE2\x82\xAC\xC3\x83\xC2\xA9") << QByteArray("\x80\xC3\xA9")
                                                   << true;
  QTest::newRow("undefined 1252 byte") << QString(QChar(0x81)) << QByteArray("\x81") << true;
}

void TestNumbers::fileText() {
  QFETCH(QString, text);
  QFETCH(QByteArray, bytes);
  QFETCH(bool, written);
  QCOMPARE(DecodeFileText(bytes), text);
  if (written) QCOMPARE(EncodeFileText(text), bytes);
  QCOMPARE(DecodeFileText(EncodeFileText(text)), text); // nothing typed is lost
}

QTEST_MAIN(TestNumbers)
#include "tst_numbers.moc"
