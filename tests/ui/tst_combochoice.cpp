// SPDX-License-Identifier: GPL-3.0-or-later
// A list's choice handler runs once per choice, whoever makes it and whether or not the
// entry changes.
#include "ui/ComboChoice.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

namespace {
struct List {
  QComboBox combo;
  int runs = 0;
  List() {
    combo.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    combo.setCurrentIndex(0);
    new ui::ComboChoice(&combo, [this] { ++runs; });
    combo.show();
  }
  // The user opens the list and picks the entry `steps` below the one shown.
  void pick(int steps) {
    combo.showPopup();
    QAbstractItemView *v = combo.view();
    for (int i = 0; i < steps; ++i) QTest::keyClick(v, Qt::Key_Down);
    QTest::keyClick(v, Qt::Key_Return);
  }
};
} // namespace

class TestComboChoice : public QObject {
  Q_OBJECT
private slots:
  void oncePerChoice();
};

void TestComboChoice::oncePerChoice() {
  List l;
  l.combo.setCurrentIndex(1); // by the program
  QCOMPARE(l.runs, 1);
  QCOMPARE(l.combo.currentIndex(), 1);

  l.pick(0); // the entry shown, chosen again right after the program chose it
  QCOMPARE(l.runs, 2);
  l.pick(1); // another entry: both of Qt's signals, one run
  QCOMPARE(l.combo.currentIndex(), 2);
  QCOMPARE(l.runs, 3);
  l.pick(0);
  QCOMPARE(l.runs, 4);

  QTest::keyClick(&l.combo, Qt::Key_Up); // keys on the closed list
  QCOMPARE(l.combo.currentIndex(), 1);
  QCOMPARE(l.runs, 5);

  l.combo.setCurrentIndex(1); // the program sets the position it already has: no choice
  QCOMPARE(l.runs, 5);
  l.combo.setCurrentIndex(0);
  QCoreApplication::processEvents();
  emit l.combo.activated(0); // a pick arriving after the events ran
  QCOMPARE(l.runs, 7);
}

QTEST_MAIN(TestComboChoice)
#include "tst_combochoice.moc"
