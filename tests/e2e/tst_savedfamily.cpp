// SPDX-License-Identifier: GPL-3.0-or-later
// A measured family on the simulated 12AX7 leaves the program as setup, matrix, list, block
// and CSV files; the setup opened in a new start shows the same panel again.
#include "RunRig.h"
#include "gui/FrmSaveData.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

namespace {
// What the window shows in its named controls.
QStringList Screen(QWidget *w) {
  QStringList out;
  for (QWidget *c : w->findChildren<QWidget *>()) {
    const QString n = c->objectName();
    if (n.isEmpty() || n.startsWith(QStringLiteral("qt_"))) continue;
    if (qobject_cast<QStatusBar *>(c->parentWidget())) continue; // the instrument's state, not the set-up
    if (c->window() != w) continue; // the tool windows it owns (debug, quick test) are not the set-up
    if (auto *e = qobject_cast<QLineEdit *>(c)) out << n + " text " + e->text() + (e->isHidden() ? " hidden" : "");
    else if (auto *b = qobject_cast<QComboBox *>(c)) out << n + " at " + QString::number(b->currentIndex());
    else if (auto *k = qobject_cast<QCheckBox *>(c)) out << n + " ticked " + QString::number(k->isChecked());
    else if (auto *o = qobject_cast<QRadioButton *>(c)) out << n + " selected " + QString::number(o->isChecked());
    else if (auto *l = qobject_cast<QLabel *>(c)) out << n + " reads " + l->text();
  }
  out.sort();
  return out;
}

QStringList Lines(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList l = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
  l.removeLast();
  return l;
}
} // namespace

class TestSavedFamily : public QObject {
  Q_OBJECT
private slots:
  void saveAndOpenAgain();
};

void TestSavedFamily::saveAndOpenAgain() {
  RunRig rig;
  Form1 &w = rig.f();
  w.cboMeasType->setCurrentIndex(2);
  TypeAndEnter(w.txtMeasStop, QStringLiteral("250"));
  TypeAndEnter(w.txtMeasNintv, QStringLiteral("25"));
  TypeAndEnter(w.txtVar2, QStringLiteral("-0.5 -1 -1.5 -2"));
  w.cboY2Var->setCurrentIndex(2);
  // Fixed ranges: automatic ones follow the data, which a setup file does not hold.
  w.cboY1Scale->setCurrentIndex(1);
  w.cboY2Scale->setCurrentIndex(1);
  TypeAndEnter(w.txtY1max, QStringLiteral("4"));
  TypeAndEnter(w.txtY2max, QStringLiteral("0.5"));
  w.cboIaRange->setCurrentIndex(4);
  TypeAndEnter(w.txtRload, QStringLiteral("100"));
  w.txtTitle->setText(QStringLiteral("12AX7, saved"));
  w.optTitleGraph->click();
  rig.heaterOn();
  w.cmdMeasStart_Click();
  QCOMPARE(rig.measuredRows(), 4 * 26);
  QVERIFY(rig.ui().warnings().isEmpty());

  auto save = [&](QPushButton *FrmSaveData::*button, int option, const QString &name) {
    w.cmdSave->click();
    w.frmSaveData()->Option1[size_t(option)]->click();
    rig.ui().fileNames.push_back(rig.app.path(name));
    (w.frmSaveData()->*button)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return Lines(rig.app.path(name));
  };
  QCOMPARE(save(&FrmSaveData::cmdSaveMeasMX, 0, "family-matrix.vmd").size(), 1 + 104);
  QCOMPARE(save(&FrmSaveData::cmdSaveList, 0, "family-list.vmd").size(), 2 + 4 * (1 + 26 + 1));
  QCOMPARE(save(&FrmSaveData::cmdSaveBlock, 1, "family-block.vmd").size(), 2 + 26);
  const QStringList csv = save(&FrmSaveData::cmdSaveCsv, 0, "family.csv");
  QCOMPARE(csv.size(), 1 + 26);
  const auto &m = w.session().dblMeasMatrix;
  for (int l = 0; l < 26; ++l)
    for (int k = 0; k < 4; ++k)
      QCOMPARE(csv[l + 1].split(QLatin1Char(','))[k + 1].toDouble(), m[size_t(26 * k + l)][1]);
  rig.ui().fileNames.push_back(rig.app.path(QStringLiteral("family.vms")));
  w.cmdSaveSetup->click();
  QVERIFY(rig.ui().warnings().isEmpty());
  const QStringList shown = Screen(&w);

  // A new start, then the setup file.
  rig.app.form = std::make_unique<Form1>();
  rig.ui().clear();
  QVERIFY(Screen(rig.app.form.get()) != shown);
  rig.ui().fileNames.push_back(rig.app.path(QStringLiteral("family.vms")));
  rig.app.form->cmdOpenSetup->click();
  QVERIFY(rig.ui().boxes.empty());
  QCOMPARE(Screen(rig.app.form.get()), shown);
  SaveScreenshot(rig.app.form.get(), QStringLiteral("e2e-setup-opened-again"));
}

QTEST_MAIN(TestSavedFamily)
#include "tst_savedfamily.moc"
