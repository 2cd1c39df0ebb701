// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration file and window: round trip, sliders, and damaged files.
#include "Fixture.h"
#include "gui/FrmCal.h"
#include "gui/FrmCom.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {
// Opening with WriteOnly empties a file that is already there. The helper returns void because
// QVERIFY leaves the function with a bare return when its check fails.
void writeFile(const QString &path, const QByteArray &data) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(data);
}
// Each value is followed by a gap, an apostrophe with a short comment, and CR LF. An empty list
// gives an empty file.
QByteArray calFile(const QList<QByteArray> &values) {
  QByteArray d;
  for (const QByteArray &v : values) d += v + "           'c\r\n";
  return d;
}
} // namespace

// Each slot builds its own AppFixture, changes factors or the port through the session or a
// window, and compares session, window and file with one another. Factors are kept in thousandths
// in the file and on the sliders, so 0.95 is 950 in both.
class TestCalibration : public QObject {
  Q_OBJECT
private slots:
  void roundTrip();
  void slidersTakeAllFactors();
  void damagedFile_data();
  void damagedFile();
  void portReachesFileOnlyWhenSaved();
};

void TestCalibration::roundTrip() {
  AppFixture f;
  f.form->session().dblCalVar2 = 0.95;
  f.form->SaveCalFile();
  QFile file(f.path("Velmor_3p10.cal"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  // Split at the line feed, the line still ends in its CR. A blank holds the place of the sign,
  // and the comment starts in column 15.
  QCOMPARE(lines[1], QByteArray(" 950          'Vs Gain\r"));
  // The first form is gone before the second is made, so 0.95 can come only from the file.
  // Clearing the recorded boxes makes the later check speak of the second start alone.
  f.form.reset();
  f.ui.clear();
  f.form = std::make_unique<Form1>();
  QCOMPARE(f.form->session().dblCalVar2, 0.95);
  QVERIFY(f.ui.boxes.empty());
  // the window shows the factors of memory
  FrmCal *cal = f.form->frmCal();
  // The window's arrays count from 0 and the session's factors from 1, so index 1 shows
  // dblCalVar2.
  QCOMPARE(cal->lblCalVal[1]->text(), QStringLiteral("0.95"));
  QCOMPARE(cal->slrCalVal[1]->value(), 950);
  QCOMPARE(cal->lblCalVal[0]->text(), QStringLiteral("1"));
  QCOMPARE(cal->lblCalVar[5]->text(), QStringLiteral("Vgrid Gain"));
}

void TestCalibration::slidersTakeAllFactors() {
  AppFixture f;
  FrmCal *cal = f.form->frmCal();
  QCOMPARE(cal->slrCalVal[0]->minimum(), 900);
  QCOMPARE(cal->slrCalVal[0]->maximum(), 1100);
  QCOMPARE(cal->slrCalVal[0]->singleStep(), 1);
  QCOMPARE(cal->slrCalVal[0]->pageStep(), 5);
  cal->slrCalVal[0]->setValue(1100);
  QCOMPARE(f.form->session().dblCalVar1, 1.1);
  QCOMPARE(cal->lblCalVal[0]->text(), QStringLiteral("1.1"));
  cal->slrCalVal[6]->setValue(975);
  QCOMPARE(f.form->session().dblCalVar7, 0.975);
  QCOMPARE(f.form->session().dblCalVar1, 1.1);
  // closing the window keeps the unsaved factors; the next load shows them
  cal->close();
  // No event loop runs here, so the deferred deletion is delivered by hand. The pointer cal must
  // not be used after this.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCOMPARE(f.form->frmCal()->slrCalVal[0]->value(), 1100);
  f.form->frmCal()->cmdSave->click();
  QFile file(f.path("Velmor_3p10.cal"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  QVERIFY(file.readAll().startsWith(" 1100         'Va Gain\r\n"));
}

void TestCalibration::damagedFile_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QList<double>>("factors");
  QTest::addColumn<int>("port");
  QTest::addColumn<bool>("warned");
  // Ten factors, then the port. The values 1.01, 0.99 and port 2 differ from the fallbacks 1 and
  // port 1, so the rows show which lines were kept and which replaced.
  const QList<QByteArray> good = {" 1000", " 1010", " 990", " 1000", " 1000", " 1000", " 1000",
                                  " 1000", " 1000", " 1000", " 2"};
  auto with = [&](int line, const QByteArray &v) {
    QList<QByteArray> l = good;
    l[line] = v;
    return calFile(l);
  };
  QTest::newRow("short") << calFile(good.mid(0, 3)) << QList<double>{1, 1.01, 0.99, 1} << 1 << true;
  QTest::newRow("empty") << QByteArray() << QList<double>{1, 1, 1, 1} << 1 << true;
  QTest::newRow("not a number") << with(1, "abc") << QList<double>{1, 1, 0.99, 1} << 2 << true;
  QTest::newRow("zero factor") << with(2, " 0") << QList<double>{1, 1.01, 1, 1} << 2 << true;
  QTest::newRow("negative factor") << with(3, "-1000") << QList<double>{1, 1.01, 0.99, 1} << 2 << true;
  // Any positive factor is the file's to give, even one the sliders cannot show.
  QTest::newRow("far out") << with(0, " 9999") << QList<double>{9.999, 1.01, 0.99, 1} << 2 << false;
  QTest::newRow("small") << with(0, " 1") << QList<double>{0.001, 1.01, 0.99, 1} << 2 << false;
  QTest::newRow("bad port") << with(10, " 77") << QList<double>{1, 1.01, 0.99, 1} << 1 << true;
}

void TestCalibration::damagedFile() {
  QFETCH(QByteArray, content);
  QFETCH(QList<double>, factors);
  QFETCH(int, port);
  QFETCH(bool, warned);
  // The form reads the file while the fixture is being built, so the content is written from the
  // fixture's callback.
  AppFixture f(nullptr, [&](const QString &dir) { writeFile(dir + "/Velmor_3p10.cal", content); });
  QCOMPARE(f.ui.warnings().size(), warned ? 1 : 0);
  if (warned) QVERIFY(f.ui.warnings().front().contains(QStringLiteral("Velmor_3p10.cal")));
  for (int k = 0; k < factors.size(); ++k) QCOMPARE(f.form->session().calVar(k + 1), factors[k]);
  QCOMPARE(int(f.form->session().intCOMport), port);
  QCOMPARE(f.form->frmCom()->cboComNumber->currentIndex(), port - 1);
}

void TestCalibration::portReachesFileOnlyWhenSaved() {
  AppFixture f;
  f.form->frmCom()->cboComNumber->setCurrentIndex(9);
  QCOMPARE(f.form->session().intCOMport, int16_t(10));
  QFile file(f.path("Velmor_3p10.cal"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  QVERIFY(file.readAll().endsWith(" 1            'COM port number\r\n"));
  // The same QFile is opened again below, which fails on a file still open.
  file.close();
  f.form->SaveCalFile();
  QVERIFY(file.open(QIODevice::ReadOnly));
  QVERIFY(file.readAll().endsWith(" 10           'COM port number\r\n"));
}

QTEST_MAIN(TestCalibration)
#include "tst_calibration.moc"
