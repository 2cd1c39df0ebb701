// SPDX-License-Identifier: GPL-3.0-or-later
// The designer window on families measured from the simulated 12AX7 and EL84: the button, the
// figures from the fitted model and from the measured curves side by side, messages for values
// that make no stage, and the load lines on the plot. Screenshots in the artifacts folder.
#include "RunRig.h"
#include "gui/FrmDesigner.h"
#include "gui/FrmModel.h"
#include "gui/PlotCanvas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>

namespace {

velmorsim::Options Rig(velmorsim::Tube tube, velmorsim::Wiring wiring) {
  velmorsim::Options o = RigOptions();
  o.tube = tube;
  o.wiring = wiring;
  return o;
}

// Measures an anode family (type 2) and fits the model of the kind at `kindIndex`.
void MeasureAndFit(RunRig &rig, const QString &steps, const QString &screen, int kindIndex, const QString &title) {
  Form1 &w = rig.f();
  w.cboMeasType->setCurrentIndex(2);
  TypeAndEnter(w.txtMeasStop, QStringLiteral("300"));
  TypeAndEnter(w.txtVar2, steps);
  if (!screen.isEmpty()) TypeAndEnter(w.txtConst1, screen);
  w.txtTitle->setText(title);
  w.optTitleTop->click();
  rig.heaterOn();
  w.cmdMeasStart_Click();
  FrmModel &m = *w.frmModel();
  m.cboModelKind->setCurrentIndex(kindIndex);
  m.cmdFit->click();
  QVERIFY(w.session().tubeModel);
  m.close();
}

void Screenshot(Form1 &w, FrmDesigner &d, const QString &file) {
  const QPixmap main = w.grab(), win = d.grab();
  QImage both(main.width() + win.width() + 10, std::max(main.height(), win.height()), QImage::Format_RGB32);
  both.fill(Qt::lightGray);
  QPainter painter(&both);
  painter.drawPixmap(0, 0, main);
  painter.drawPixmap(main.width() + 10, 0, win);
  painter.end();
  QVERIFY(both.save(QStringLiteral(VELMOR_ARTIFACTS "/") + file));
  QVERIFY(w.picScreen->image().save(QStringLiteral(VELMOR_ARTIFACTS "/plot-") + file));
}

double Num(QLabel *l) { return l->text().section(QLatin1Char(' '), 0, 0).toDouble(); }

} // namespace

class TestFrmDesigner : public QObject {
  Q_OBJECT
private slots:
  void commonCathode12AX7();
  void singleEndedEL84();
};

void TestFrmDesigner::commonCathode12AX7() {
  RunRig rig(Rig(velmorsim::Tube::T12AX7, velmorsim::Wiring::Triode));
  Form1 &w = rig.f();
  QCOMPARE(w.cmdDesigner->text(), QStringLiteral("Designer"));
  QCOMPARE(w.cmdDesigner->parentWidget(), static_cast<QWidget *>(w.frmCommunications));
  QCOMPARE(w.cmdDesigner->geometry(), QRect(115, 124, 100, 24));
  MeasureAndFit(rig, QStringLiteral("0 -0.5 -1 -1.5 -2 -2.5 -3 -3.5 -4"), {}, 0, QStringLiteral("12AX7"));
  w.cmdDesigner->click();
  FrmDesigner *d = w.findChild<FrmDesigner *>(QStringLiteral("frmDesigner"));
  QVERIFY(d && d->isVisible());
  QCOMPARE(d->cboStage->currentIndex(), 0);
  QCOMPARE(d->cboTube->currentText(), QStringLiteral("12AX7")); // from the title
  // Defaults: 250 V, 100k, 1k5 bypassed, 470k, 0.5 V peak: model and measured curves agree.
  QVERIFY2(d->lblMessage->text().isEmpty(), qPrintable(d->lblMessage->text()));
  for (const char *row : {"Va", "Ia", "Gain", "HD2"}) {
    const double a = Num(d->lblModel[QLatin1String(row)]), b = Num(d->lblFamily[QLatin1String(row)]);
    QVERIFY2(a > 0 && std::abs(a - b) < 0.1 * a, qPrintable(QStringLiteral("%1: %2 %3").arg(QLatin1String(row)).arg(a).arg(b)));
  }
  QVERIFY(Num(d->lblModel[QStringLiteral("Gain")]) > 40);
  QVERIFY(d->lblModel[QStringLiteral("Pa")]->text().contains(QLatin1Char('%'))); // against the 12AX7's 1 W
  QCOMPARE(d->lblModel[QStringLiteral("Pout")]->text(), QStringLiteral("- - -"));

  // On the plot: the load lines change the picture.
  const QImage before = w.picScreen->image().convertToFormat(QImage::Format_RGB32);
  d->chkDesignPlot->setChecked(true);
  QVERIFY(w.session().blnDesignPlot);
  QVERIFY(w.picScreen->image().convertToFormat(QImage::Format_RGB32) != before);
  Screenshot(w, *d, QStringLiteral("designer-12ax7-common-cathode.png"));

  // Figures follow the typing; a value that makes no stage says which.
  const QString va = d->lblModel[QStringLiteral("Va")]->text();
  d->txtRa->end(false);
  QTest::keyClicks(d->txtRa, QStringLiteral("0")); // 1 Mohm
  QVERIFY2(d->lblModel[QStringLiteral("Va")]->text() != va, qPrintable(d->lblMessage->text()));
  d->txtRa->setText(QStringLiteral("0"));
  QVERIFY2(d->lblMessage->text().contains(QStringLiteral("Ra must be greater than 0 (it is 0)")), qPrintable(d->lblMessage->text()));
  QCOMPARE(d->lblModel[QStringLiteral("Va")]->text(), QStringLiteral("- - -"));
  d->txtRa->setText(QStringLiteral("100000"));
  d->txtBplus->setText(QStringLiteral("abc"));
  QVERIFY(d->lblMessage->text().contains(QStringLiteral("B+ is not a number")));
  d->txtBplus->setText(QStringLiteral("250"));
  // A level beyond the measured grid voltages: the model answers, the measured curves say why not.
  d->txtVinPeak->setText(QStringLiteral("5"));
  QCOMPARE(d->lblModel[QStringLiteral("Grid")]->text(), QStringLiteral("positive!"));
  QVERIFY(d->lblMessage->text().contains(QStringLiteral("Measured: The stage leaves the measured curves")));
}

void TestFrmDesigner::singleEndedEL84() {
  RunRig rig(Rig(velmorsim::Tube::EL84, velmorsim::Wiring::Pentode));
  Form1 &w = rig.f();
  MeasureAndFit(rig, QStringLiteral("0 -2 -4 -6 -8 -10 -12 -14"), QStringLiteral("250"), 1, QStringLiteral("EL84"));
  w.cmdDesigner->click();
  FrmDesigner &d = *w.frmDesigner();
  d.cboStage->setCurrentIndex(2);
  emit d.cboStage->activated(2);
  d.txtRk->setText(QStringLiteral("150"));
  d.txtPrimary->setText(QStringLiteral("5200"));
  d.txtVs->setText(QStringLiteral("250"));
  d.txtVinPeak->setText(QStringLiteral("4"));
  d.chkDesignPlot->setChecked(true);
  QVERIFY2(d.lblMessage->text().isEmpty(), qPrintable(d.lblMessage->text()));
  QVERIFY(Num(d.lblModel[QStringLiteral("Pout")]) > 2);
  QVERIFY(Num(d.lblModel[QStringLiteral("Ia")]) > 20);
  QCOMPARE(d.lblFamily[QStringLiteral("Va")]->text(), QStringLiteral("- - -")); // triode stages only
  Screenshot(w, d, QStringLiteral("designer-el84-single-ended.png"));
}

QTEST_MAIN(TestFrmDesigner)
#include "tst_frmdesigner.moc"
