// SPDX-License-Identifier: GPL-3.0-or-later
// The tube-model window on a family measured from the simulated EL84: fit, the parameters
// shown, the model over the plot, the SPICE file, and fits that must change nothing.
#include "FileSizeLimit.h"
#include "RunRig.h"
#include "gui/FrmModel.h"
#include "gui/PlotCanvas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

namespace {

velmorsim::Options El84() {
  velmorsim::Options o = RigOptions();
  o.tube = velmorsim::Tube::EL84;
  o.wiring = velmorsim::Wiring::Pentode;
  return o;
}

// The EL84's anode family at 250 V on the screen.
void MeasureFamily(RunRig &rig) {
  Form1 &w = rig.f();
  w.cboMeasType->setCurrentIndex(2);
  TypeAndEnter(w.txtMeasStop, QStringLiteral("300"));
  TypeAndEnter(w.txtVar2, QStringLiteral("-2 -4 -6 -8 -10 -12"));
  TypeAndEnter(w.txtConst1, QStringLiteral("250"));
  w.txtTitle->setText(QStringLiteral("EL84 family"));
  w.optTitleTop->click();
  rig.heaterOn();
  w.cmdMeasStart_Click();
  QCOMPARE(rig.measuredRows(), 31 * 6);
}

velmorsim::Options Triode(velmorsim::Tube tube) {
  velmorsim::Options o = RigOptions();
  o.tube = tube;
  o.wiring = velmorsim::Wiring::Triode;
  return o;
}

// A triode's anode family, at the compliance list position given.
void MeasureTriode(RunRig &rig, const QString &steps, int compliance = 0) {
  Form1 &w = rig.f();
  w.cboMeasType->setCurrentIndex(2);
  TypeAndEnter(w.txtMeasStop, QStringLiteral("300"));
  TypeAndEnter(w.txtVar2, steps);
  w.cboCompliance->setCurrentIndex(compliance);
  rig.heaterOn();
  w.cmdMeasStart_Click();
}

QString Fields(FrmModel &m) {
  QStringList l;
  for (QLabel *x : {m.lblMU, m.lblEX, m.lblKG1, m.lblKP, m.lblKVB, m.lblKG2, m.lblKVB2, m.lblVCT, m.lblRms})
    l << x->text();
  return l.join(QLatin1Char('|'));
}

} // namespace

class TestFrmModel : public QObject {
  Q_OBJECT
private slots:
  void opensEmpty();
  void fitShowDrawAndSave();
  void failedFitChangesNothing();
  void closedWindowKeepsTheModel();
  void cohenHelieTriode();
  void fitTakesTheRunAsItWasStarted();
};

void TestFrmModel::opensEmpty() {
  RunRig rig(El84());
  Form1 &w = rig.f();
  QCOMPARE(w.cmdModel->text(), QStringLiteral("Model"));
  QCOMPARE(w.cmdModel->parentWidget(), static_cast<QWidget *>(w.frmCommunications));
  w.cmdModel->click();
  QPointer<FrmModel> m = w.findChild<FrmModel *>(QStringLiteral("frmModel"));
  QVERIFY(m && m->isVisible());
  QCOMPARE(m->windowTitle(), QStringLiteral("Tube Model"));
  QCOMPARE(m->cboModelKind->count(), 4);
  QCOMPARE(m->cboModelKind->itemText(0), QStringLiteral("Koren triode"));
  QCOMPARE(m->cboModelKind->itemText(1), QStringLiteral("Koren pentode"));
  QCOMPARE(m->cboModelKind->itemText(2), QStringLiteral("Cohen-Helie triode"));
  QCOMPARE(m->cboModelKind->itemText(3), QStringLiteral("Triode with grid current"));
  QCOMPARE(m->lblKVB2->objectName(), QStringLiteral("lblKVB2"));
  QCOMPARE(m->lblVCT->objectName(), QStringLiteral("lblVCT"));
  QCOMPARE(m->cmdFit->text(), QStringLiteral("Fit"));
  QCOMPARE(m->chkModelPlot->text(), QStringLiteral("Show model"));
  QCOMPARE(m->cmdSaveSpice->text(), QStringLiteral("Save SPICE model"));
  QCOMPARE(Fields(*m), QStringLiteral("- - -|- - -|- - -|- - -|- - -|- - -|- - -|- - -|- - -"));
  QCOMPARE(m->txtModelName->text(), QStringLiteral("Title"));
  QCOMPARE(m->cboModelKind->currentIndex(), 0); // type 0 suits the triode only
  m->close();
  QTRY_VERIFY(m.isNull());
  w.cboMeasType->setCurrentIndex(3);
  w.cmdModel->click();
  m = w.frmModel();
  QCOMPARE(m->cboModelKind->currentIndex(), 1); // anode curves at stepped screen voltages

  // Nothing to save yet.
  m->cmdSaveSpice->click();
  QCOMPARE(rig.ui().warnings(), QStringList{QStringLiteral("There is no model to save: fit one first.")});
  QVERIFY(rig.ui().dialogs.empty());
}

void TestFrmModel::fitShowDrawAndSave() {
  RunRig rig(El84());
  Form1 &w = rig.f();
  MeasureFamily(rig);
  w.cmdModel->click();
  FrmModel &m = *w.frmModel();
  QCOMPARE(m.txtModelName->text(), QStringLiteral("EL84_family"));
  m.cboModelKind->setCurrentIndex(1);
  m.cmdFit->click();
  QVERIFY2(rig.ui().boxes.empty(), qPrintable(rig.ui().texts().join(QLatin1Char('\n'))));
  QVERIFY(w.session().tubeModel);
  const model::KorenParams &p = w.session().tubeModel->params;
  QVERIFY2(std::abs(p.MU - 19) < 0.05 * 19, qPrintable(QString::number(p.MU)));
  // Four significant digits, in the shortest form.
  QCOMPARE(m.lblMU->text(), QString::number(p.MU, 'g', 4));
  QCOMPARE(m.lblKG1->text(), QString::number(p.KG1, 'g', 4));
  QCOMPARE(m.lblKG2->text(), QString::number(p.KG2, 'g', 4));
  QCOMPARE(m.lblKVB2->text(), QStringLiteral("- - -"));
  QCOMPARE(m.lblVCT->text(), QStringLiteral("- - -"));
  QVERIFY(m.lblMU->text().remove(QLatin1Char('.')).size() <= 4);
  QVERIFY(m.lblRms->text().contains(QRegularExpression(QStringLiteral("^[0-9.]+ mA \\([0-9.]+ %\\)$"))));
  QVERIFY(w.session().tubeModel->rmsPercent < 3);

  // Shown: dashed curves over the measured ones, in the curves' colours.
  const QImage without = w.picScreen->image().convertToFormat(QImage::Format_RGB32);
  m.chkModelPlot->setChecked(true);
  QVERIFY(w.session().blnModelPlot);
  const QImage with = w.picScreen->image().convertToFormat(QImage::Format_RGB32);
  QVERIFY(with != without);
  int changedRed = 0;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x)
      if (with.pixel(x, y) != without.pixel(x, y) && qRed(with.pixel(x, y)) > 200 && qGreen(with.pixel(x, y)) < 80)
        ++changedRed;
  QVERIFY2(changedRed > 20, qPrintable(QString::number(changedRed))); // curve 2 is red
  // The legend names the model under the curves' values: "model" and its dashed line, in the
  // right margin where nothing was before.
  {
    const QRect legend = QRectF(w.picScreen->toPixel(1150, 275), w.picScreen->toPixel(1300, 205)).toRect();
    int inkWithout = 0, inkWith = 0;
    for (int y = legend.top(); y <= legend.bottom(); ++y)
      for (int x = legend.left(); x < legend.right(); ++x) {
        inkWithout += without.pixel(x, y) != qRgb(255, 255, 255);
        inkWith += with.pixel(x, y) != qRgb(255, 255, 255);
      }
    QCOMPARE(inkWithout, 0);
    QVERIFY2(inkWith > 30, qPrintable(QString::number(inkWith)));
  }

  // Screenshot: the plot with the model, the window beside it; the measured points as
  // markers only, so the dashed model shows between them.
  w.cboY1Line->setCurrentIndex(0);
  {
    const QPixmap main = w.grab(), win = m.grab();
    QImage both(main.width() + win.width() + 10, std::max(main.height(), win.height()), QImage::Format_RGB32);
    both.fill(Qt::lightGray);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, main);
    painter.drawPixmap(main.width() + 10, 0, win);
    painter.end();
    QVERIFY(both.save(QStringLiteral(VELMOR_ARTIFACTS "/model-el84-family.png")));
  }

  // The SPICE file, under a name that cannot break the file.
  m.txtModelName->setText(QStringLiteral("EL84\n.ENDS"));
  const QString file = rig.app.path(QStringLiteral("el84.inc"));
  rig.ui().fileNames = {file};
  m.cmdSaveSpice->click();
  QVERIFY(rig.ui().boxes.empty());
  QCOMPARE(rig.ui().dialogs.size(), size_t(1));
  QCOMPARE(rig.ui().dialogs[0].filter, QStringLiteral("SPICE model (*.inc)"));
  QVERIFY(rig.ui().dialogs[0].confirmOverwrite);
  QCOMPARE(m.txtModelName->text(), QStringLiteral("EL84__ENDS"));
  QFile f(file);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromLatin1(f.readAll());
  QVERIFY(text.startsWith(QStringLiteral("* EL84__ENDS: Koren pentode model fitted by Velmor V3.10\r\n")));
  QVERIFY(text.contains(QStringLiteral("* Measurement: I (Va , Vg) with Vs, Vh constant\r\n")));
  QVERIFY(text.contains(QStringLiteral("* Points used: 186 of 186 measured\r\n")));
  QVERIFY(text.contains(QStringLiteral("\r\n.SUBCKT EL84__ENDS A S G K\r\n")));
  QCOMPARE(text.count(QStringLiteral(".ENDS")), 1); // the closing card only

  // A write that fails (here: the file size limit) warns and leaves the file as it was.
  const QByteArray before = [&] {
    QFile old(file);
    return old.open(QIODevice::ReadOnly) ? old.readAll() : QByteArray();
  }();
  m.txtModelName->setText(QStringLiteral("EL84_second"));
  rig.ui().fileNames = {file};
  {
    const FileSizeLimit limit(64);
    m.cmdSaveSpice->click();
  }
  QCOMPARE(rig.ui().warnings(), QStringList{QStringLiteral("The SPICE model could not be saved as \"%1\".")
                                                .arg(QDir::toNativeSeparators(file))});
  QFile again(file);
  QVERIFY(again.open(QIODevice::ReadOnly));
  QCOMPARE(again.readAll(), before);
  again.close();
  rig.ui().clear();

  // A cancelled dialog writes nothing.
  QFile::remove(file);
  rig.ui().fileNames = {QString()};
  m.cmdSaveSpice->click();
  QVERIFY(!QFile::exists(file));
}

void TestFrmModel::failedFitChangesNothing() {
  RunRig rig(El84());
  Form1 &w = rig.f();
  MeasureFamily(rig);
  w.cmdModel->click();
  FrmModel &m = *w.frmModel();
  m.cboModelKind->setCurrentIndex(1);
  m.cmdFit->click();
  QVERIFY(w.session().tubeModel);
  const QString shown = Fields(m);
  const double mu = w.session().tubeModel->params.MU;

  struct Case {
    const char *what;
    int kind, type;
    QString warning;
  };
  const Case cases[] = {
      {"no measurement", 1, 3, QStringLiteral("There is no measurement to fit: measure a family of curves first.")},
      {"type without a model", 0, 5,
       QStringLiteral("A Koren triode model cannot be fitted to \"I (Vs , Vg) with Va, Vh constant\": it needs "
                      "anode or transfer curves (I (Vg , Va), I (Vg , Va=Vs), I (Va , Vg) or I (Va=Vs , Vg)).")},
  };
  for (const Case &c : cases) {
    rig.ui().clear();
    w.cboMeasType->setCurrentIndex(c.type); // empties the block
    m.cboModelKind->setCurrentIndex(c.kind);
    m.cmdFit->click();
    QCOMPARE(rig.ui().warnings(), QStringList{c.warning});
    QVERIFY2(Fields(m) == shown, c.what);
    QCOMPARE(w.session().tubeModel->params.MU, mu);
  }
}

void TestFrmModel::closedWindowKeepsTheModel() {
  RunRig rig(El84());
  Form1 &w = rig.f();
  MeasureFamily(rig);
  w.cmdModel->click();
  QPointer<FrmModel> m = w.frmModel();
  m->cboModelKind->setCurrentIndex(1);
  m->cmdFit->click();
  m->chkModelPlot->setChecked(true);
  const QString shown = Fields(*m);
  m->close();
  QTRY_VERIFY(m.isNull()); // unloaded
  QVERIFY(w.session().tubeModel);
  w.cmdModel->click();
  FrmModel &again = *w.frmModel();
  QCOMPARE(Fields(again), shown);
  QCOMPARE(again.cboModelKind->currentIndex(), 1);
  QVERIFY(again.chkModelPlot->isChecked());
  again.chkModelPlot->setChecked(false);
  QVERIFY(!w.session().blnModelPlot);
}

void TestFrmModel::cohenHelieTriode() {
  RunRig rig(Triode(velmorsim::Tube::T12AX7CH));
  Form1 &w = rig.f();
  MeasureTriode(rig, QStringLiteral("0 -0.5 -1 -1.5 -2 -2.5 -3"));
  w.txtTitle->setText(QStringLiteral("12AX7 family"));
  w.cmdModel->click();
  FrmModel &m = *w.frmModel();
  QCOMPARE(m.cboModelKind->currentIndex(), 0);
  m.cboModelKind->setCurrentIndex(2);
  m.cmdFit->click();
  QVERIFY2(rig.ui().boxes.empty(), qPrintable(rig.ui().texts().join(QLatin1Char('\n'))));
  QVERIFY(w.session().tubeModel);
  QCOMPARE(w.session().tubeModel->kind, model::Kind::CohenHelieTriode);
  const model::KorenParams &p = w.session().tubeModel->params;
  QCOMPARE(m.lblKVB2->text(), QString::number(p.KVB2, 'g', 4));
  QCOMPARE(m.lblVCT->text(), QString::number(p.VCT, 'g', 4));
  QCOMPARE(m.lblKG2->text(), QStringLiteral("- - -"));
  QVERIFY2(std::abs(p.VCT - 0.4) < 0.02, qPrintable(m.lblVCT->text())); // the simulator's law

  // Drawn like the others; the SPICE file says which model it holds.
  m.chkModelPlot->setChecked(true);
  const QString file = rig.app.path(QStringLiteral("ch.inc"));
  rig.ui().fileNames = {file};
  m.cmdSaveSpice->click();
  QVERIFY(rig.ui().boxes.empty());
  QFile f(file);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromLatin1(f.readAll());
  QVERIFY(text.startsWith(QStringLiteral("* 12AX7_family: Cohen-Helie triode model fitted by Velmor V3.10\r\n")));
  QVERIFY(text.contains(QStringLiteral(" KVB2=")) && text.contains(QStringLiteral(" VCT=")));
  QVERIFY(text.contains(QStringLiteral("\r\n.SUBCKT 12AX7_family A G K\r\n")));

  // Opened again, the window shows the kind of the model in hand.
  QPointer<FrmModel> gone = &m;
  m.close();
  QTRY_VERIFY(gone.isNull());
  w.cmdModel->click();
  QCOMPARE(w.frmModel()->cboModelKind->currentIndex(), 2);
  QCOMPARE(w.frmModel()->lblVCT->text(), QString::number(p.VCT, 'g', 4));
}

void TestFrmModel::fitTakesTheRunAsItWasStarted() {
  // The 12AU7 at 0 V passes far more than 25 mA: the instrument held the top of the sweep.
  RunRig rig(Triode(velmorsim::Tube::T12AU7));
  Form1 &w = rig.f();
  MeasureTriode(rig, QStringLiteral("0 -2 -4 -6 -8 -10 -12"), 7 /* 25 mA */);
  QVERIFY(w.session().blnComplianceError);
  // Changed after the run: the limit shown and the grid's calibration. Neither was in force
  // when the points were measured.
  w.cboCompliance->setCurrentIndex(0);
  w.session().dblCalVar6 = 1.1;
  w.cmdModel->click();
  FrmModel &m = *w.frmModel();
  m.cmdFit->click();
  QVERIFY2(rig.ui().boxes.empty(), qPrintable(rig.ui().texts().join(QLatin1Char('\n'))));
  QVERIFY(w.session().tubeModel);
  QVERIFY(w.session().tubeModel->pointsLimited > 0);
  QCOMPARE(w.session().tubeModel->pointsUsed + w.session().tubeModel->pointsLimited, w.session().tubeModel->pointsMeasured);
  QVERIFY2(std::abs(w.session().tubeModel->params.MU / 21.5 - 1) < 0.005, qPrintable(m.lblMU->text()));
}

QTEST_MAIN(TestFrmModel)
#include "tst_frmmodel.moc"
