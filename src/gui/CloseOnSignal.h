// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A session's end, `kill` or Ctrl+C in a terminal close Velmor the way its close box does:
// the port is closed and every window unloaded, and the program exits with status 0.

namespace app {

// Turns SIGTERM, SIGINT and SIGHUP into closing every window. Call once, after the
// application object exists.
void CloseWindowsOnSignal();

// True once such a signal has arrived. It may come while a start-up message box is still
// open, before the main window is shown: then the program must not go on to show it.
bool CloseRequested();

} // namespace app
