// SPDX-License-Identifier: GPL-3.0-or-later
// velmor-cli design: the JSON figures, the exit statuses, and the measured family from a
// matrix file.
#include "design/Stage.h"
#include "files/DataExport.h"
#include "model/Koren.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

namespace {
struct Run {
  int status = -1;
  QByteArray out, err;
};
Run Cli(const QStringList &args) {
  QProcess p;
  p.start(QStringLiteral(VELMOR_CLI_EXE), args);
  p.waitForFinished(30000);
  return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}
const QString k12AX7 = QStringLiteral("koren-triode:100,1.4,1060,600,300");
const QStringList kCommonCathode = {QStringLiteral("--bplus"), QStringLiteral("250"), QStringLiteral("--ra"),
                                    QStringLiteral("100000"), QStringLiteral("--rk"), QStringLiteral("1500"),
                                    QStringLiteral("--bypassed"), QStringLiteral("--rl"), QStringLiteral("470000")};
} // namespace

class TestDesignCli : public QObject {
  Q_OBJECT
private slots:
  void jsonFigures();
  void statuses_data();
  void statuses();
  void measuredFamily();
  void stockModelOfAType();
};

void TestDesignCli::jsonFigures() {
  const Run r = Cli(QStringList{"--json", "design", "common-cathode", "--model", k12AX7} + kCommonCathode +
                    QStringList{"--vin-peak", "0.5"});
  QCOMPARE(r.status, 0);
  const QJsonObject o = QJsonDocument::fromJson(r.out).object();
  QStringList keys = o.keys();
  keys.sort();
  QCOMPARE(keys, (QStringList{"clipping", "gain", "gain_small", "grid_positive", "hd", "ia_ma", "model", "pa_w", "pout_w",
                              "swing_max", "thd", "va", "vgk", "vk", "vout_peak"}));
  QCOMPARE(o[QStringLiteral("clipping")].toBool(), false);
  QCOMPARE(o[QStringLiteral("model")].toObject(),
           (QJsonObject{{"source", "given"},
                        {"kind", "koren-triode"},
                        {"params", QJsonObject{{"MU", 100}, {"EX", 1.4}, {"KG1", 1060}, {"KP", 600}, {"KVB", 300}}}}));
  QVERIFY(o[QStringLiteral("pout_w")].isNull());
  QCOMPARE(o[QStringLiteral("hd")].toArray().size(), 4);
  // The same figures as the core's.
  model::TubeModel t;
  t.params = {100, 1.4, 1060, 600, 300, 0};
  design::Stage s;
  s.bplus = 250, s.ra = 100000, s.rk = 1500, s.bypassed = true, s.rl = 470000, s.vinPeak = 0.5;
  const design::Outcome c = design::Solve(design::ModelLaw(t), s);
  QVERIFY(c.figures);
  QCOMPARE(o[QStringLiteral("va")].toDouble(), c.figures->va);
  QCOMPARE(o[QStringLiteral("gain")].toDouble(), c.figures->gain);
  QCOMPARE(o[QStringLiteral("hd")].toArray()[0].toDouble(), c.figures->hd[0]);
  QCOMPARE(o[QStringLiteral("grid_positive")].toBool(), false);

  const Run pp = Cli({"--json", "design", "push-pull", "--model", "koren-pentode:19,1.35,600,200,24,4500", "--bplus",
                      "300", "--raa", "8000", "--bias", "-12", "--vs", "300", "--vin-peak", "14"});
  QCOMPARE(pp.status, 0);
  const QJsonObject p = QJsonDocument::fromJson(pp.out).object();
  QVERIFY(p[QStringLiteral("pout_w")].toDouble() > 10);
  QVERIFY(p[QStringLiteral("grid_positive")].toBool()); // 14 V against -12 V of bias
}

void TestDesignCli::statuses_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("message");
  const QStringList base = QStringList{"design", "common-cathode", "--model", k12AX7} + kCommonCathode;
  QTest::newRow("Ra 0") << (QStringList{"design", "common-cathode", "--model", k12AX7, "--bplus", "250", "--ra", "0",
                                        "--rk", "1500", "--rl", "1e6", "--vin-peak", "1"})
                        << 4 << "Ra must be greater than 0 (it is 0)";
  QTest::newRow("B+ negative") << (QStringList{"design", "cathode-follower", "--model", k12AX7, "--bplus", "-5",
                                               "--bias", "0", "--rk", "1000", "--rl", "1e5", "--vin-peak", "1"})
                               << 4 << "B+ must be above 0 V (it is -5 V)";
  QTest::newRow("cut off") << (QStringList{"design", "common-cathode", "--model", k12AX7, "--bplus", "250", "--ra",
                                           "1e5", "--bias", "-20", "--rl", "1e6", "--vin-peak", "1"})
                           << 4 << "No operating point: the tube is cut off";
  QTest::newRow("below the knee") << (QStringList{"design", "single-ended", "--model", "koren-pentode:19,1.35,600,200,24,4500",
                                                  "--bplus", "40", "--primary", "5000", "--rk", "150", "--bypassed",
                                                  "--vs", "250", "--vin-peak", "1"})
                                  << 4 << "B+ 40.0 V is below the knee";
  QTest::newRow("no level") << (base + QStringList{}) << 2 << "design needs --vin-peak";
  QTest::newRow("missing Rl") << (QStringList{"design", "common-cathode", "--model", k12AX7, "--bplus", "250", "--ra",
                                              "1e5", "--rk", "1500", "--vin-peak", "1"})
                              << 2 << "common-cathode needs --rl";
  QTest::newRow("model and family") << (base + QStringList{"--family", "x.vmd", "--vin-peak", "1"}) << 2
                                    << "design needs one of --type, --model or --family";
  QTest::newRow("type and model") << (base + QStringList{"--type", "12AX7", "--vin-peak", "1"}) << 2
                                  << "design needs one of --type, --model or --family";
  QTest::newRow("unknown type") << (QStringList{"design", "common-cathode", "--type", "12XX7"} + kCommonCathode +
                                    QStringList{"--vin-peak", "1"})
                                << 4 << "Velmor knows no tube type \"12XX7\"";
  QTest::newRow("type without a model") << (QStringList{"design", "common-cathode", "--type", "6SL7"} + kCommonCathode +
                                            QStringList{"--vin-peak", "1"})
                                        << 4 << "No model is published for the 6SL7: give --model or --family";
  QTest::newRow("pentode type without Vs") << (QStringList{"design", "single-ended", "--type", "EL34", "--bplus", "300",
                                                           "--primary", "3000", "--bias", "-12", "--vin-peak", "1"})
                                           << 2 << "single-ended needs --vs for a pentode";
  QTest::newRow("wrong parameter count") << (QStringList{"design", "common-cathode", "--model", "koren-triode:100,1.4"} +
                                             kCommonCathode + QStringList{"--vin-peak", "1"})
                                         << 2 << "--model koren-triode takes 5 values";
  QTest::newRow("pentode without Vs") << (QStringList{"design", "single-ended", "--model", "koren-pentode:19,1.35,600,200,24,4500",
                                                      "--bplus", "300", "--primary", "5000", "--bias", "-8", "--vin-peak", "1"})
                                      << 2 << "single-ended needs --vs for a pentode";
  QTest::newRow("push-pull Rk not bypassed") << (QStringList{"design", "push-pull", "--model", k12AX7, "--bplus", "300",
                                                             "--raa", "20000", "--rk", "500", "--vin-peak", "1"})
                                             << 2 << "push-pull needs --bypassed with --rk";
}

void TestDesignCli::statuses() {
  QFETCH(QStringList, args);
  QFETCH(int, status);
  QFETCH(QString, message);
  const Run r = Cli(args);
  QCOMPARE(r.status, status);
  QVERIFY2(QString::fromLocal8Bit(r.err).contains(message), r.err.constData());
  QVERIFY(r.out.isEmpty());
}

void TestDesignCli::measuredFamily() {
  // A 12AX7 family written as "Save Data" writes the matrix.
  const model::KorenParams p{100, 1.4, 1060, 600, 300, 0};
  MeasMatrix m = NewMatrix();
  int row = 0;
  for (int k = 0; k <= 8; ++k)
    for (int i = 0; i <= 30; ++i) {
      const double va = 10.0 * i, vg = -0.5 * k;
      m[size_t(row++)] = {double(k + 1), model::TriodeIa(p, va, vg), 0, 6.3, vg, 0, va};
    }
  m[size_t(row)][0] = 0;
  QTemporaryDir dir;
  QFile f(dir.filePath(QStringLiteral("f.vmd")));
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(files::MeasMatrixLines(m).join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
  f.close();
  const QStringList args = QStringList{"--json", "design", "common-cathode", "--family", f.fileName()} + kCommonCathode;
  const Run r = Cli(args + QStringList{"--vin-peak", "0.5"});
  QCOMPARE(r.status, 0);
  const QJsonObject o = QJsonDocument::fromJson(r.out).object();
  QVERIFY2(std::abs(o[QStringLiteral("ia_ma")].toDouble() - 0.799) < 0.01, r.out.constData());
  // The measured curves are no model: no kind, no parameters.
  QCOMPARE(o[QStringLiteral("model")].toObject(), (QJsonObject{{"source", "family"}}));
  QVERIFY(std::abs(o[QStringLiteral("gain")].toDouble() - 56.07) < 1);
  // Beyond the lowest measured curve (-4 V): refused with the reason.
  const Run out = Cli(args + QStringList{"--vin-peak", "4"});
  QCOMPARE(out.status, 4);
  QVERIFY2(out.err.contains("The stage leaves the measured curves"), out.err.constData());
  const Run missing = Cli(QStringList{"design", "common-cathode", "--family", dir.filePath("none.vmd")} + kCommonCathode +
                          QStringList{"--vin-peak", "1"});
  QCOMPARE(missing.status, 3);
}

void TestDesignCli::stockModelOfAType() {
  // --type takes the type's published parameters: the same figures as the same set given.
  const QStringList stage = kCommonCathode + QStringList{"--vin-peak", "0.5"};
  const Run byType = Cli(QStringList{"--json", "design", "common-cathode", "--type", "ECC83"} + stage);
  QCOMPARE(byType.status, 0);
  const Run given = Cli(QStringList{"--json", "design", "common-cathode", "--model", k12AX7} + stage);
  QJsonObject a = QJsonDocument::fromJson(byType.out).object(), b = QJsonDocument::fromJson(given.out).object();
  QCOMPARE(a[QStringLiteral("model")].toObject()[QStringLiteral("source")].toString(), QStringLiteral("stock"));
  QCOMPARE(a[QStringLiteral("model")].toObject()[QStringLiteral("params")], b[QStringLiteral("model")].toObject()[QStringLiteral("params")]);
  a.remove(QStringLiteral("model"));
  b.remove(QStringLiteral("model"));
  QCOMPARE(a, b);

  // A level beyond the swing clips, and says so.
  const Run loud = Cli(QStringList{"--json", "design", "common-cathode", "--type", "12AX7"} + kCommonCathode +
                       QStringList{"--vin-peak", "4"});
  QCOMPARE(loud.status, 0);
  const QJsonObject l = QJsonDocument::fromJson(loud.out).object();
  QVERIFY(l[QStringLiteral("vout_peak")].toDouble() > l[QStringLiteral("swing_max")].toDouble());
  QCOMPARE(l[QStringLiteral("clipping")].toBool(), true);
  const Run text = Cli(QStringList{"design", "common-cathode", "--type", "12AX7"} + kCommonCathode + QStringList{"--vin-peak", "4"});
  QVERIFY2(text.out.contains("The stage clips at this level"), text.out.constData());
  QVERIFY2(text.out.startsWith("Model: the stock 12AX7 model (N. Koren"), text.out.constData());
  // The output impedance as a person reads it.
  QVERIFY2(QRegularExpression(QStringLiteral("output impedance \\d+(\\.\\d)? kohm\n")).match(QString::fromLatin1(text.out)).hasMatch(),
           text.out.constData());

  // A pentode type's stock model, by the fit's names, KG2 included.
  const Run el34 = Cli({"--json", "design", "single-ended", "--type", "EL34", "--bplus", "300", "--primary", "3000",
                        "--bias", "-12", "--vs", "300", "--vin-peak", "8"});
  QCOMPARE(el34.status, 0);
  const QJsonObject m = QJsonDocument::fromJson(el34.out).object()[QStringLiteral("model")].toObject();
  QCOMPARE(m[QStringLiteral("kind")].toString(), QStringLiteral("koren-pentode"));
  QStringList names = m[QStringLiteral("params")].toObject().keys();
  names.sort();
  QCOMPARE(names, (QStringList{"EX", "KG1", "KG2", "KP", "KVB", "MU"}));
}

QTEST_MAIN(TestDesignCli)
#include "tst_designcli.moc"
