// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FieldCommit.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace ui {

bool IsFieldCommit(const QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
  }
  if (event->type() == QEvent::FocusOut) {
    const auto reason = static_cast<const QFocusEvent *>(event)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
  }
  return false;
}

} // namespace ui
