// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Chooses a list entry as a user does: the box changes, then sends `activated`, which is what
// the windows listen to (a program's own setCurrentIndex does not send it).
#include <QComboBox>
#include <QTest>

inline void Choose(QComboBox *box, const QString &name) {
  const int i = box->findText(name);
  QVERIFY2(i >= 0, qPrintable(name));
  box->setCurrentIndex(i);
  emit box->activated(i);
}
