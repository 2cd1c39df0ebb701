// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>

namespace placement {
namespace {
QString g_file;

qint64 area(const QRect &r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

// The frame around a window's client area, as the window manager draws it (none before the
// window was first shown: a guess then).
QMargins frameMargins(const QWidget *w) {
  const QRect f = w->frameGeometry(), g = w->geometry();
  if (f != g) return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
  return {};
}

QScreen *screenFor(const QRect &r) {
  for (QScreen *s : QGuiApplication::screens())
    if (s->availableGeometry().contains(r)) return s;
  return nullptr;
}

bool placeable(const QWidget *w, const QWidget *main) {
  return w != main && w->isWindow() && w->objectName().startsWith(QLatin1String("frm"));
}
} // namespace

void setSettingsFile(const QString &file) { g_file = file; }

std::unique_ptr<QSettings> settings() {
  if (!g_file.isEmpty()) return std::make_unique<QSettings>(g_file, QSettings::IniFormat);
  return std::make_unique<QSettings>(QStringLiteral("Velmor"), QStringLiteral("Velmor"));
}

QRect FitOnScreen(QRect r, const QRect &screen, bool resizable) {
  if (resizable) r.setSize(r.size().boundedTo(screen.size()));
  r.moveLeft(std::max(screen.left(), std::min(r.left(), screen.right() - r.width() + 1)));
  r.moveTop(std::max(screen.top(), std::min(r.top(), screen.bottom() - r.height() + 1)));
  return r;
}

void MakeToolWindow(QWidget *w, QWidget *owner) {
  w->setParent(owner, (w->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
}

QRect PlaceBeside(const QSize &size, const QRect &mainFrame, const QRect &plot, const QRect &screen,
                  const QRect &controls) {
  const int w = size.width(), h = size.height();
  // Right of the main window, left of it, below, above; then the screen's corners.
  const QPoint candidates[] = {
      {mainFrame.right() + 1, mainFrame.top()},  {mainFrame.left() - w, mainFrame.top()},
      {mainFrame.left(), mainFrame.bottom() + 1}, {mainFrame.left(), mainFrame.top() - h},
      screen.topLeft(), {screen.right() - w + 1, screen.top()},
      {screen.left(), screen.bottom() - h + 1}, {screen.right() - w + 1, screen.bottom() - h + 1}};
  // Covering the buttons stops work; covering the plot only hides a view.
  QRect best;
  std::array<qint64, 3> bestCost{-1, -1, -1};
  for (const QPoint &p : candidates) {
    const QRect r = FitOnScreen(QRect(p, size), screen, false);
    const std::array<qint64, 3> cost{area(r.intersected(controls)), area(r.intersected(plot)),
                                     area(r.intersected(mainFrame))};
    if (bestCost[0] < 0 || cost < bestCost) {
      best = r;
      bestCost = cost;
    }
  }
  return best;
}

Placer::Placer(QWidget *mainWindow, QWidget *plot, QList<QWidget *> controls)
    : QObject(mainWindow), m_main(mainWindow), m_plot(plot), m_controls(std::move(controls)) {
  qApp->installEventFilter(this);
}

bool Placer::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::Show && event->type() != QEvent::Hide) return false;
  auto *w = qobject_cast<QWidget *>(watched);
  if (!w || !placeable(w, m_main)) return false;
  if (event->type() == QEvent::Show)
    place(w);
  else
    remember(w);
  return false;
}

void Placer::place(QWidget *w) {
  const bool resizable = w->minimumSize() != w->maximumSize();
  const QMargins m = frameMargins(w);
  const QRect saved = settings()->value(w->objectName() + QStringLiteral("/geometry")).toRect();
  if (saved.isValid() && screenFor(saved.marginsAdded(m))) {
    // Where the user left it (the place of its inside, as it was kept).
    w->setGeometry(QRect(saved.topLeft(), resizable ? saved.size() : w->size()));
    return;
  }
  QScreen *sc = m_main->screen();
  const QRect screen = sc ? sc->availableGeometry() : QRect(0, 0, 1024, 700);
  const QRect plot(m_plot->mapToGlobal(QPoint(0, 0)), m_plot->size());
  QRect controls;
  for (const QWidget *c : m_controls) controls |= QRect(c->mapToGlobal(QPoint(0, 0)), c->size());
  QRect frame = PlaceBeside(w->size().grownBy(m), m_main->frameGeometry(), plot, screen, controls);
  frame = FitOnScreen(frame, screen, resizable);
  if (resizable) w->resize(frame.marginsRemoved(m).size());
  w->move(frame.topLeft()); // the frame's corner
}

void Placer::remember(QWidget *w) {
  settings()->setValue(w->objectName() + QStringLiteral("/geometry"), w->geometry());
}

void Placer::placeMain() {
  QScreen *sc = m_main->screen();
  const QRect screen = sc ? sc->availableGeometry() : QRect();
  const QRect saved = settings()->value(QStringLiteral("Form1/geometry")).toRect();
  const bool maximized = settings()->value(QStringLiteral("Form1/maximized")).toBool();
  if (saved.isValid() && screenFor(saved)) {
    m_main->setGeometry(QRect(saved.topLeft(), saved.size().expandedTo(m_main->minimumSize())));
  } else if (!screen.isEmpty()) {
    // Centred on the screen, and on it when the screen is smaller than the window.
    QRect r(QPoint(0, 0), m_main->frameGeometry().size());
    r.moveCenter(screen.center());
    r = FitOnScreen(r, screen, false);
    m_main->move(r.topLeft());
  }
  if (maximized) m_main->setWindowState(m_main->windowState() | Qt::WindowMaximized);
}

void Placer::rememberMain() {
  auto s = settings();
  s->setValue(QStringLiteral("Form1/maximized"), m_main->isMaximized());
  s->setValue(QStringLiteral("Form1/geometry"), m_main->isMaximized() ? m_main->normalGeometry() : m_main->geometry());
}

} // namespace placement
