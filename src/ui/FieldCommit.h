// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When a text field takes its value: Enter in it, or the user leaving it.
class QEvent;

namespace ui {

// True for Enter (either key) and for a focus loss that the user caused; focus taken by a
// message box or another window is not the user leaving the field.
bool IsFieldCommit(const QEvent *event);

} // namespace ui
