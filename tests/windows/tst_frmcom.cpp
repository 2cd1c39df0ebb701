// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkFixture.h"
#include "SimPort.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

using Link = LinkFixture<SimPort>;

class TestFrmCom : public QObject {
  Q_OBJECT
private slots:
  void portChoiceTakesEffectAtTheNextOpening();
  void shownAboveOtherWindows();
  void closedByTheUserComesBackWithStartValues();
};

void TestFrmCom::portChoiceTakesEffectAtTheNextOpening() {
  Link l;
  QComboBox *list = l.com().cboComNumber;
  QCOMPARE(list->count(), 10);
  QCOMPARE(list->itemText(0), QStringLiteral("Com Port 1"));
  QCOMPARE(list->itemText(9), QStringLiteral("Com Port 10"));
  QVERIFY(!list->isEditable());

  l.f().SndEsc();
  QCOMPARE(l.port->lastPortNumber, 1);
  list->setCurrentIndex(9);
  QCOMPARE(l.f().session().intCOMport, int16_t(10));
  l.f().SndEsc(); // the open port stays on its number
  QCOMPARE(l.port->opens, 1);
  l.com().cmdCloseCom->click();
  QVERIFY(!l.f().portIsOpen());
  l.com().cmdCloseCom->click(); // closing a closed port is harmless
  l.f().SndEsc();
  QCOMPARE(l.port->opens, 2);
  QCOMPARE(l.port->lastPortNumber, 10);
  QCOMPARE(l.port->written, QByteArray("'''"));
}

void TestFrmCom::shownAboveOtherWindows() {
  Link l;
  QVERIFY(!l.com().isVisible()); // loaded hidden at start-up
  l.f().cmdDebugCom->click();
  QVERIFY(l.com().isVisible());
  QVERIFY(l.com().windowFlags() & Qt::WindowStaysOnTopHint);
  QVERIFY(l.f().isEnabled()); // modeless: the main window stays usable
  const QRect before = l.com().geometry();
  l.com().SetTopmost(false);
  QVERIFY(!(l.com().windowFlags() & Qt::WindowStaysOnTopHint));
  QVERIFY(l.com().isVisible());
  QCOMPARE(l.com().geometry(), before);
}

// Closing the window unloads it; the next write to one of its fields loads it again, hidden,
// with the port list on the port in use, "debug" clear and "Voltage Corr." ticked.
void TestFrmCom::closedByTheUserComesBackWithStartValues() {
  Link l;
  l.f().cmdDebugCom->click();
  l.com().chkDebug->setChecked(true);
  l.com().chkcorrection->setChecked(false);
  l.com().cboComNumber->setCurrentIndex(4);
  l.com().close();
  QVERIFY(!l.f().comLoaded()); // at once, not only once the deferred delete has run

  bool fault = false;
  l.f().SndSettings(fault); // writes the settings boxes and the send line
  QVERIFY(!fault);
  QVERIFY(l.f().comLoaded());
  QVERIFY(!l.com().isVisible());
  QVERIFY(!l.com().chkDebug->isChecked());
  QVERIFY(l.com().chkcorrection->isChecked());
  QCOMPARE(l.com().cboComNumber->currentText(), QStringLiteral("Com Port 5"));
  QCOMPARE(l.f().session().intCOMport, int16_t(5));
  QCOMPARE(l.sendLine(), QStringLiteral("00000000008F400808"));
}

QTEST_MAIN(TestFrmCom)
#include "tst_frmcom.moc"
