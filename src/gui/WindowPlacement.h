// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the windows open: the size and place of each window is remembered between starts, and a
// window without a remembered place opens beside the main window, fully on the screen and off
// the plot wherever the screen allows.
#include <QList>
#include <QObject>
#include <QRect>
#include <QSettings>
#include <QString>
#include <memory>

class QWidget;

namespace placement {

// The settings that keep the places; a file of its own when one is set (tests), otherwise the
// user's settings of the program.
void setSettingsFile(const QString &file);
std::unique_ptr<QSettings> settings();

// Where a window of `size` (its frame) goes: beside `mainFrame` where the screen has room,
// otherwise where it covers least of `controls` (the set-up panel and its buttons), then least
// of `plot`, always inside `screen` as far as its size allows.
QRect PlaceBeside(const QSize &size, const QRect &mainFrame, const QRect &plot, const QRect &screen,
                  const QRect &controls = {});

// Makes `w` (not yet shown) a tool window of `owner`: it stays above its owner, also while a
// box or dialog of the owner is up, and goes with it.
void MakeToolWindow(QWidget *w, QWidget *owner);

// Moves `r` onto `screen` (shrinking what cannot fit when `resizable`).
QRect FitOnScreen(QRect r, const QRect &screen, bool resizable);

// Places every window of the program that the main window opens ("frm..." windows) as it
// is shown and remembers its place as it is hidden.
class Placer : public QObject {
public:
  // `controls`: the main window's set-up panel and buttons, which a new window keeps clear of.
  explicit Placer(QWidget *mainWindow, QWidget *plot, QList<QWidget *> controls = {});
  bool eventFilter(QObject *watched, QEvent *event) override;
  // The main window's own place at start-up, and remembering it at the end.
  void placeMain();
  void rememberMain();

private:
  void place(QWidget *w);
  void remember(QWidget *w);
  QWidget *m_main, *m_plot;
  QList<QWidget *> m_controls;
};

} // namespace placement
