// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a session tells its front end. Every call is a notice after the fact: the front end
// shows the session's state again; it never changes the course of a routine. Warnings,
// questions and file names go through the ui:: seam instead, so their order is the routines'.
#include <QString>
#include <cstdint>

struct DecodedResult;

// One electrode of a command as the debug window shows it: value, count, hexadecimal.
struct ShownField {
  QString value;
  int16_t count = 0;
};

class SessionView {
public:
  virtual ~SessionView() = default;
  // `intMeasStat` changed (the start button's caption).
  virtual void runStateChanged() {}
  // The heater ramp's level changed (`intHeaterLevel`).
  virtual void heaterLevelChanged() {}
  // The set-up values changed (the fields show them again).
  virtual void measFieldsChanged() {}
  // The plot ranges changed.
  virtual void graphFieldsChanged() {}
  // A measurement type was applied: captions, the log box, the second constant.
  virtual void typeApplied() {}
  // The plot is about to be drawn (the front end shows it, and which axis controls apply).
  virtual void plotDrawing() {}
  // The plot was drawn anew.
  virtual void plotDrawn() {}
  // A point of a run was measured: `n` of `total` so far.
  virtual void pointMeasured(int /*n*/, int /*total*/) {}
  // The link changed: the port opened or closed, the instrument answered a ping or failed
  // (`blnAnswered`, `dblSupplyAnswered`).
  virtual void linkStateChanged() {}
  // The quick-test settings changed (a setup file).
  virtual void quickTestSettingsChanged() {}
  // The debug window's view of the exchange: the lines emptied before a command, each
  // character sent and echoed, the fields of a command (Va, Vs, Vg, Vf), the settings codes
  // and a decoded result.
  virtual void linkLinesCleared() {}
  virtual void linkCharSent(char) {}
  virtual void linkCharEchoed(char) {}
  virtual void commandFieldsShown(const ShownField (&)[4]) {}
  virtual void settingsShown(const QString & /*ia*/, const QString & /*is*/,
                             const QString & /*average*/, const QString & /*compliance*/) {}
  virtual void resultShown(const DecodedResult &) {}
};
