// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptedUi.h"

#include <QCoreApplication>

ScriptedUi::ScriptedUi() { ui::install(this); }
ScriptedUi::~ScriptedUi() { ui::install(nullptr); }

QStringList ScriptedUi::texts() const {
  QStringList out;
  for (const auto &b : boxes) out << b.text;
  return out;
}

QStringList ScriptedUi::warnings() const {
  QStringList out;
  for (const auto &b : boxes)
    if (b.kind == BoxRecord::Warning) out << b.text;
  return out;
}

void ScriptedUi::clear() {
  boxes.clear();
  dialogs.clear();
  unexpectedQuestions = 0;
}

void ScriptedUi::record(BoxRecord::Kind k, const QString &text) {
  boxes.push_back({k, text, clock});
  if (onBox) onBox(boxes.back());
}

void ScriptedUi::warning(const QString &text) { record(BoxRecord::Warning, text); }
void ScriptedUi::information(const QString &text) { record(BoxRecord::Information, text); }

bool ScriptedUi::question(const QString &text) {
  record(BoxRecord::Question, text);
  if (answers.empty()) {
    ++unexpectedQuestions;
    return defaultAnswer;
  }
  bool a = answers.front();
  answers.pop_front();
  return a;
}

QString ScriptedUi::saveFileName(const ui::FileDialogRequest &req) {
  dialogs.push_back(req);
  if (fileNames.empty()) return {};
  QString f = fileNames.front();
  fileNames.pop_front();
  return f;
}

QString ScriptedUi::openFileName(const ui::FileDialogRequest &req) { return saveFileName(req); }

void ScriptedUi::processEvents() {
  ++pumps;
  clock += pumpStep;
  if (realEvents) QCoreApplication::processEvents();
  if (onPump) onPump(clock);
}
