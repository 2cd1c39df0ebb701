// SPDX-License-Identifier: GPL-3.0-or-later
// The pin window: choices reach the pin table, Clear keeps the hidden positions.
#include "Fixture.h"
#include "gui/FrmPin.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

class TestPins : public QObject {
  Q_OBJECT
private slots:
  void chooseStoreAndClear();
  void reopenShowsTable();
};

void TestPins::chooseStoreAndClear() {
  AppFixture f;
  Form1 &w = *f.form;
  QVERIFY(!w.session().blnPinsForm);
  w.session().intPins[15] = 7; // a hidden position, as a setup file would leave it
  QTest::mouseClick(w.cmdPinsOn, Qt::LeftButton);
  FrmPin *p = w.frmPin();
  QVERIFY(w.session().blnPinsForm);
  QCOMPARE(p->windowTitle(), QStringLiteral("Form2"));
  QCOMPARE(p->Label2[0]->text(), QStringLiteral("TOP"));
  QCOMPARE(p->Label2[12]->text(), QStringLiteral("12"));
  for (QComboBox *c : p->cboPin) {
    QCOMPARE(c->count(), 15);
    QCOMPARE(c->currentIndex(), 0);
  }
  QCOMPARE(p->cboPin[3]->itemText(1), QStringLiteral("anode"));
  QCOMPARE(p->cboPin[3]->itemText(14), QStringLiteral("n.c."));
  // a choice made by the program counts as the user's: anode on pin 3, cathode on TOP
  p->cboPin[3]->setCurrentIndex(1);
  QCOMPARE(w.session().intPins[3], int16_t(1));
  p->cboPin[0]->setCurrentIndex(4);
  QCOMPARE(w.session().intPins[0], int16_t(4));
  QCOMPARE(w.session().intPins[15], int16_t(7));
  QTest::mouseClick(p->cmdPinsClear, Qt::LeftButton);
  for (int i = 0; i <= 12; ++i) {
    QCOMPARE(w.session().intPins[i], int16_t(0));
    QCOMPARE(p->cboPin[i]->currentIndex(), 0);
  }
  QCOMPARE(w.session().intPins[15], int16_t(7));
}

void TestPins::reopenShowsTable() {
  AppFixture f;
  Form1 &w = *f.form;
  w.session().intPins[5] = 2;
  w.cmdPinsOn_Click();
  QCOMPARE(w.frmPin()->cboPin[5]->currentText(), QStringLiteral("screen"));
  FrmPin *old = w.frmPin();
  old->close();
  // Unloaded at once, before the deferred delete has run.
  QVERIFY(!w.pinLoaded());
  QVERIFY(!w.session().blnPinsForm);
  w.session().intPins[5] = 3;
  w.cmdPinsOn_Click();
  QVERIFY(w.frmPin() != old);
  QCOMPARE(w.frmPin()->cboPin[5]->currentText(), QStringLiteral("grid"));
  QVERIFY(w.session().blnPinsForm);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(w.session().blnPinsForm); // the old window's end leaves the new one loaded
  QVERIFY(w.pinLoaded());
}

QTEST_MAIN(TestPins)
#include "tst_pins.moc"
