// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ComboChoice.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QTimer>

namespace ui {

ComboChoice::ComboChoice(QComboBox *combo, std::function<void()> handler)
    : QObject(combo), m_handler(std::move(handler)) {
  connect(combo, &QComboBox::currentIndexChanged, this, [this] {
    m_changeHandled = true;
    // A program-made change has no activated after it; forget it once control returns.
    QTimer::singleShot(0, this, [this] { m_changeHandled = false; });
    m_handler();
  });
  connect(combo, &QComboBox::activated, this, [this] {
    if (m_changeHandled) {
      m_changeHandled = false;
      return;
    }
    m_handler();
  });
  // Keys and clicks on the list, and its popup opening.
  combo->installEventFilter(this);
  combo->view()->installEventFilter(this);
}

bool ComboChoice::eventFilter(QObject *, QEvent *event) {
  // A new user action on the list starts a new choice.
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::KeyPress:
  case QEvent::Wheel:
  case QEvent::Show:
    m_changeHandled = false;
    break;
  default:
    break;
  }
  return false;
}

} // namespace ui
