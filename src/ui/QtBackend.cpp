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

QMessageBox::StandardButton showBox(QMessageBox::Icon icon, const QString &text,
                                    QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, QString::fromLatin1(kAppTitle), text, buttons, g_parent.data());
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
  QFileDialog dlg(g_parent.data(), req.title, req.directory, req.filter);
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
  QFileDialog dlg(g_parent.data(), req.title, req.directory, req.filter);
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
