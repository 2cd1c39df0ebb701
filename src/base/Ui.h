// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the program asks its front end: modal boxes, file names, the event pump, the clock and
// sleep. Everything calls the free functions below; the window program installs its boxes and
// dialogs, velmor-cli its terminal, and tests a scripted backend so no test ever blocks on a
// real box or waits real seconds.
#include <QString>

namespace ui {

struct FileDialogRequest {
  QString title;
  QString directory;     // initial directory
  QString filter;        // Qt filter text, e.g. "bitmap (*.bmp)"
  QString defaultSuffix; // without dot
  bool confirmOverwrite = true;
};

class Backend {
public:
  virtual ~Backend() = default;
  // Warning box: exclamation icon, OK button.
  virtual void warning(const QString &text) = 0;
  // Question box: Yes and No. Returns true for Yes.
  virtual bool question(const QString &text) = 0;
  // Information box: OK button.
  virtual void information(const QString &text) = 0;
  // Empty string when the user cancelled.
  virtual QString saveFileName(const FileDialogRequest &req) = 0;
  virtual QString openFileName(const FileDialogRequest &req) = 0;
  // Lets pending window events run.
  virtual void processEvents() = 0;
  // Monotonic seconds since an arbitrary origin; never jumps.
  virtual double now() = 0;
  // Sleeps (the real backend blocks the thread; the scripted one advances its clock).
  virtual void sleepMs(int ms) = 0;
};

// Without a front end: messages on standard error, questions answered No, no file names,
// the application's event pump, a steady clock and a real sleep.
class PlainBackend : public Backend {
public:
  void warning(const QString &text) override;
  bool question(const QString &text) override;
  void information(const QString &text) override;
  QString saveFileName(const FileDialogRequest &) override { return {}; }
  QString openFileName(const FileDialogRequest &) override { return {}; }
  void processEvents() override;
  double now() override;
  void sleepMs(int ms) override;
};

// Installs a backend (not owned); nullptr restores the plain one.
void install(Backend *backend);
bool installed();
Backend &backend();
// A steady clock in seconds, for backends.
double steadySeconds();

inline void warning(const QString &text) { backend().warning(text); }
inline bool question(const QString &text) { return backend().question(text); }
inline void information(const QString &text) { backend().information(text); }
inline QString saveFileName(const FileDialogRequest &r) { return backend().saveFileName(r); }
inline QString openFileName(const FileDialogRequest &r) { return backend().openFileName(r); }
inline void processEvents() { backend().processEvents(); }
inline double now() { return backend().now(); }
inline void sleepMs(int ms) { backend().sleepMs(ms); }
// The fixed 100 ms sleep of the settling delay loops.
inline void sleep100() { backend().sleepMs(100); }

inline const char *kAppTitle = "Velmor";

} // namespace ui
