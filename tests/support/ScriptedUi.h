// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test double of the ui seam: records every box, answers questions and file dialogs
// from a script, and runs a fake clock that advances on sleep and on event pumping.
#include "base/Ui.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

struct BoxRecord {
  enum Kind { Warning, Question, Information } kind;
  QString text;
  double at; // fake clock when shown
};

class ScriptedUi : public ui::Backend {
public:
  ScriptedUi();  // installs itself
  ~ScriptedUi() override; // restores the real backend

  // --- script ---
  std::deque<bool> answers;          // next question answers (true = Yes)
  bool defaultAnswer = false;        // when the queue is empty (counted in unexpectedQuestions)
  std::deque<QString> fileNames;     // next file dialog results ("" = cancelled)
  double pumpStep = 0.01;            // seconds a processEvents() advances the clock
  bool realEvents = true;            // also run Qt's own event processing on pump
  // Called on every pump with the fake time, so a test can "click" at a chosen moment.
  std::function<void(double)> onPump;
  // Called when a box is shown (after it was recorded).
  std::function<void(const BoxRecord &)> onBox;

  // --- record ---
  std::vector<BoxRecord> boxes;
  std::vector<ui::FileDialogRequest> dialogs;
  int unexpectedQuestions = 0;
  int pumps = 0;
  double clock = 1000.0;

  QStringList texts() const;
  QStringList warnings() const;
  void clear();

  void advance(double seconds) { clock += seconds; }

  void warning(const QString &text) override;
  bool question(const QString &text) override;
  void information(const QString &text) override;
  QString saveFileName(const ui::FileDialogRequest &req) override;
  QString openFileName(const ui::FileDialogRequest &req) override;
  void processEvents() override;
  double now() override { return clock; }
  void sleepMs(int ms) override { clock += ms / 1000.0; }

private:
  void record(BoxRecord::Kind k, const QString &text);
};
