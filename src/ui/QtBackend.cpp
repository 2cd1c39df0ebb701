// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/QtBackend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>

namespace ui {
namespace {
QtBackend g_qt;
QPointer<QWidget> g_parent;

// The window a box or dialog belongs to: the one the user was working in (a window of the
// program that has the focus, or a box already up), else the main window. Parenting the box
// there keeps the window manager from raising the main window over it, and once the box is
// closed that window is active again.
class BackTo {
public:
  BackTo() {
    QWidget *w = QApplication::activeModalWidget();
    if (!w) w = QApplication::activeWindow();
    if (w && !w->isVisible()) w = nullptr;
    m_window = w ? w : g_parent.data();
  }
  ~BackTo() {
    if (!m_window || !m_window->isVisible()) return;
    m_window->raise();
    m_window->activateWindow();
  }
  BackTo(const BackTo &) = delete;
  BackTo &operator=(const BackTo &) = delete;
  QWidget *window() const { return m_window.data(); }

private:
  QPointer<QWidget> m_window;
};

QMessageBox::StandardButton showBox(QMessageBox::Icon icon, const QString &text,
                                    QMessageBox::StandardButtons buttons) {
  const BackTo owner;
  QMessageBox box(icon, QString::fromLatin1(kAppTitle), text, buttons, owner.window());
  box.setWindowModality(Qt::ApplicationModal);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

// The one suffix a filter entry names ("png" of "PNG image (*.png)"); empty when it names
// none or several.
QString filterSuffix(const QString &filter) {
  static const QRegularExpression re(QStringLiteral("\\(\\*\\.([^ *?()]+)\\)\\s*$"));
  const auto m = re.match(filter);
  return m.hasMatch() ? m.captured(1) : QString();
}

QFileDialog::Options dialogOptions(const FileDialogRequest &req) {
  QFileDialog::Options o = QFileDialog::DontUseNativeDialog;
  if (!req.confirmOverwrite) o |= QFileDialog::DontConfirmOverwrite;
  return o;
}
} // namespace

void installWindowsBackend() {
  if (!installed()) install(&g_qt);
}
void setDialogParent(QWidget *parent) { g_parent = parent; }

void QtBackend::warning(const QString &text) {
  showBox(QMessageBox::Warning, text, QMessageBox::Ok);
}
bool QtBackend::question(const QString &text) {
  return showBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}
void QtBackend::information(const QString &text) {
  showBox(QMessageBox::Information, text, QMessageBox::Ok);
}

QString QtBackend::saveFileName(const FileDialogRequest &req) {
  const BackTo owner;
  QFileDialog dlg(owner.window(), req.title, req.directory, req.filter);
  dlg.setOptions(dialogOptions(req));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  // A name typed without a suffix takes the suffix of the filter chosen ("12AX7" gives
  // "12AX7.vms" under the setup filter, PNG gives "plot.png", not "plot.bmp"); a typed suffix
  // still wins. A filter naming no single suffix falls back to the request's.
  auto suffixOf = [&req](const QString &filter) {
    const QString suffix = filterSuffix(filter);
    return suffix.isEmpty() ? req.defaultSuffix : suffix;
  };
  dlg.setDefaultSuffix(suffixOf(dlg.selectedNameFilter()));
  QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg,
                   [&dlg, suffixOf](const QString &filter) { dlg.setDefaultSuffix(suffixOf(filter)); });
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first();
}

QString QtBackend::openFileName(const FileDialogRequest &req) {
  const BackTo owner;
  QFileDialog dlg(owner.window(), req.title, req.directory, req.filter);
  dlg.setOptions(dialogOptions(req));
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first();
}

void QtBackend::processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

double QtBackend::now() { return steadySeconds(); }

void QtBackend::sleepMs(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

} // namespace ui
