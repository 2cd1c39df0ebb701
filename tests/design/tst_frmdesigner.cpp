// SPDX-License-Identifier: GPL-3.0-or-later
// The designer window on families measured from the simulated 12AX7 and EL84: the button, the
// figures from the fitted model and from the measured curves side by side, messages for values
// that make no stage, and the load lines on the plot; and before any measurement, on a type's
// stock model, which a new fit then replaces at once. Screenshots in the artifacts folder.
#include "RunRig.h"
#include "gui/FrmDesigner.h"
#include "gui/FrmModel.h"
#include "gui/PlotCanvas.h"
#include "library/TubeType.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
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
  void stockModelBeforeMeasuring();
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

void TestFrmDesigner::stockModelBeforeMeasuring() {
  RunRig rig(Rig(velmorsim::Tube::T12AX7, velmorsim::Wiring::Triode));
  Form1 &w = rig.f();
  w.cmdDesigner->click();
  FrmDesigner &d = *w.frmDesigner();
  // Nothing measured, nothing fitted: the type's stock model serves once a type is chosen.
  QCOMPARE(d.cboModel->currentIndex(), 1);
  QCOMPARE(d.lblModel[QStringLiteral("Va")]->text(), QStringLiteral("- - -"));
  QVERIFY(d.lblMessage->text().contains(QStringLiteral("No model: choose a tube type")));
  auto choose = [&](const QString &type) {
    const int i = d.cboTube->findText(type);
    QVERIFY(i > 0);
    d.cboTube->setCurrentIndex(i);
    emit d.cboTube->activated(i);
  };
  choose(QStringLiteral("12AX7"));
  const auto stock = library::StarterType(QStringLiteral("12AX7"));
  QVERIFY(stock && stock->stock);
  QCOMPARE(d.lblModelSource->text(),
           QStringLiteral("Model: the stock 12AX7 model (N. Koren, Improved vacuum-tube models for SPICE simulations "
                          "(Glass Audio 8/5, 1996))"));
  QVERIFY2(d.lblMessage->text().isEmpty(), qPrintable(d.lblMessage->text()));

  // The common-cathode figures are the core's on those parameters (250 V, 100k, 1k5 bypassed,
  // 470k, 0.5 V peak), shown as a person reads them.
  model::TubeModel m;
  m.params = stock->stock->params;
  QString why;
  const design::Stage st = d.StageFromFields(&why);
  QVERIFY(why.isEmpty());
  const design::Outcome o = design::Solve(design::ModelLaw(m), st);
  QVERIFY(o.figures);
  const design::Figures &f = *o.figures;
  QCOMPARE(d.lblModel[QStringLiteral("Va")]->text(), QString::number(f.va, 'g', 4));
  QCOMPARE(d.lblModel[QStringLiteral("Ia")]->text(), QString::number(f.iaMa, 'g', 4));
  QCOMPARE(d.lblModel[QStringLiteral("Gain")]->text(), QString::number(f.gain, 'g', 4));
  QVERIFY(f.va > 150 && f.va < 200 && f.gain > 50 && f.gain < 70);
  // About 33 k: three figures and a k, not an exponent.
  QCOMPARE(d.lblModel[QStringLiteral("Zout")]->text(), design::OhmText(f.zout));
  QVERIFY2(QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)? k$")).match(d.lblModel[QStringLiteral("Zout")]->text()).hasMatch(),
           qPrintable(d.lblModel[QStringLiteral("Zout")]->text()));
  // Against the type table's 1 W.
  QCOMPARE(d.lblModel[QStringLiteral("Pa")]->text(),
           QStringLiteral("%1 (%2 %)").arg(QString::number(f.paW, 'g', 3), QString::number(100 * f.paW / 1.0, 'g', 3)));
  QCOMPARE(d.lblModel[QStringLiteral("Clip")]->text(), QStringLiteral("no"));

  // A level the stage cannot give: it says it clips.
  d.txtVinPeak->setText(QStringLiteral("4"));
  QCOMPARE(d.lblModel[QStringLiteral("Clip")]->text(), QStringLiteral("clips!"));
  QVERIFY2(d.lblMessage->text().contains(QStringLiteral("Model: the stage clips at this level")), qPrintable(d.lblMessage->text()));
  QVERIFY(Num(d.lblModel[QStringLiteral("Vout")]) > Num(d.lblModel[QStringLiteral("Swing")]));
  d.txtVinPeak->setText(QStringLiteral("0.5"));

  // A type whose stock model was published for a sister type says so.
  choose(QStringLiteral("6922"));
  QVERIFY2(d.lblModelSource->text().endsWith(QStringLiteral("\nThe model is of a 6DJ8, not of the 6922 chosen")),
           qPrintable(d.lblModelSource->text()));
  // Where none is published, nothing is made up.
  choose(QStringLiteral("6SL7"));
  QCOMPARE(d.lblModel[QStringLiteral("Va")]->text(), QStringLiteral("- - -"));
  QVERIFY(d.lblMessage->text().contains(QStringLiteral("none is published for the 6SL7")));
  choose(QStringLiteral("12AX7"));
  Screenshot(w, d, QStringLiteral("designer-12ax7-stock.png"));

  // A fit made while the designer is open takes over at once.
  MeasureAndFit(rig, QStringLiteral("0 -0.5 -1 -1.5 -2 -2.5 -3 -3.5 -4"), {}, 0, QStringLiteral("12AX7"));
  QCOMPARE(d.cboModel->currentIndex(), 0);
  QCOMPARE(d.lblModelSource->text(), QStringLiteral("Model: fitted to the family in hand"));
  const design::Outcome fitted = design::Solve(design::ModelLaw(*w.session().tubeModel), d.StageFromFields(&why));
  QVERIFY(fitted.figures);
  QCOMPARE(d.lblModel[QStringLiteral("Va")]->text(), QString::number(fitted.figures->va, 'g', 4));
  // And the stock model is still there to choose.
  d.cboModel->setCurrentIndex(1);
  emit d.cboModel->activated(1);
  QCOMPARE(d.lblModel[QStringLiteral("Va")]->text(), QString::number(f.va, 'g', 4));
}

QTEST_MAIN(TestFrmDesigner)
#include "tst_frmdesigner.moc"
