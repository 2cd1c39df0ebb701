// SPDX-License-Identifier: GPL-3.0-or-later
// A whole session on the simulated 12AX7: heat, measure the anode family of type 2, read a
// point with the cursor and save the plot, as a user would.
#include "RunRig.h"
#include "gui/FrmSavePlot.h"
#include "gui/PlotCanvas.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QFile>
#include <QTest>

class TestAnodeFamily : public QObject {
  Q_OBJECT
private slots:
  void measureReadAndSave();
};

void TestAnodeFamily::measureReadAndSave() {
  RunRig rig;
  Form1 &w = rig.f();
  w.cboMeasType->setCurrentIndex(2);
  TypeAndEnter(w.txtMeasStop, QStringLiteral("300"));
  TypeAndEnter(w.txtVar2, QStringLiteral("-0.5 -1 -1.5 -2 -2.5 -3"));
  TypeAndEnter(w.txtRload, QStringLiteral("100"));
  TypeAndEnter(w.txtPmax, QStringLiteral("0.5"));
  w.txtTitle->setText(QStringLiteral("12AX7 anode family"));
  w.optTitleTop->click();
  QVERIFY(rig.ui().warnings().isEmpty());

  rig.heaterOn();
  w.cmdMeasStart_Click();
  QCOMPARE(w.session().intMeasStat, int16_t(4));
  QVERIFY(rig.ui().warnings().isEmpty());
  const int perCurve = 31, curves = 6;
  QCOMPARE(rig.measuredRows(), perCurve * curves);

  // The family looks like a triode's: each curve rises with the anode voltage, and at the
  // same anode voltage a more negative grid passes less current.
  const auto &m = w.session().dblMeasMatrix;
  for (int c = 0; c < curves; ++c)
    for (int j = 1; j < perCurve; ++j)
      QVERIFY(m[size_t(c * perCurve + j)][1] >= m[size_t(c * perCurve + j - 1)][1]);
  for (int c = 1; c < curves; ++c)
    QVERIFY(m[size_t(c * perCurve + perCurve - 1)][1] < m[size_t((c - 1) * perCurve + perCurve - 1)][1]);
  // -2 V at about 250 V: near a milliampere
  const int row = 3 * perCurve + 25; // curve 4 (-2 V), Va = 2 + 25 * 298/30 = 250.3 V
  QVERIFY2(m[size_t(row)][1] > 0.6 && m[size_t(row)][1] < 1.6, qPrintable(QString::number(m[size_t(row)][1])));

  // The cursor on curve 2 (-1 V) at about 200 V picks that curve.
  const int r2 = perCurve + 20;
  const double xUser = (m[size_t(r2)][6] - w.session().plot.dblPlotXmin) * 1000 / (w.session().plot.dblPlotXmax - w.session().plot.dblPlotXmin);
  const double yUser = (m[size_t(r2)][1] - w.session().plot.dblPlotY1min) * 1000 / (w.session().plot.dblPlotY1max - w.session().plot.dblPlotY1min);
  w.picScreen_MouseDown(1, xUser + 0.3, yUser);
  QVERIFY(w.session().blnCursorOn);

  SaveScreenshot(&w, QStringLiteral("e2e-12ax7-anode-family"));
  const QString bmp = QStringLiteral(VELMOR_ARTIFACTS "/e2e-12ax7-anode-family.bmp");
  QFile::remove(bmp);
  rig.ui().fileNames = {bmp};
  w.cmdSavePlot_Click();
  w.frmSavePlot()->cmdSavePlot1->click();
  QImage saved(bmp);
  QVERIFY(!saved.isNull());
  QImage shown = w.picScreen->image().convertToFormat(QImage::Format_RGB32);
  QCOMPARE(saved.convertToFormat(QImage::Format_RGB32).size(), shown.size());
  QVERIFY(saved.convertToFormat(QImage::Format_RGB32) == shown);
}

QTEST_MAIN(TestAnodeFamily)
#include "tst_anodefamily.moc"
