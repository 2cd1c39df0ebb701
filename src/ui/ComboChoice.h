// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a list's choice handler once per choice: when the program sets a position, when the
// user picks another entry, and when the user picks the entry already shown. Qt reports the
// first only as currentIndexChanged, the last only as activated, and the user's change as
// both, one right after the other.
#include <QObject>
#include <functional>

class QComboBox;

namespace ui {

class ComboChoice : public QObject {
  Q_OBJECT
public:
  ComboChoice(QComboBox *combo, std::function<void()> handler);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  std::function<void()> m_handler;
  bool m_changeHandled = false; // the activated that follows this change is the same choice
};

} // namespace ui
