// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// This bench's spool: the keeps made while the shop's server did not answer, held in a small
// SQLite file beside the settings until they are sent. Each is sent under its test's uid, so a
// resend after a lost answer stores nothing twice; it leaves the spool only once stored.
#include "library/Library.h"

#include <QString>

namespace library {

// Holds the keep for the server `server` (its location as shown); false and *error when the
// spool cannot be written.
bool SpoolKeep(const QString &server, const KeepItem &item, QString *error);

// How many keeps wait for `server`; -1 when the spool cannot be read.
int SpoolCount(const QString &server);

struct SyncResult {
  int sent = 0, left = 0;
  QString error; // the first keep the server refused, or why the spool could not be read
};
// Sends the keeps waiting for this library's server, oldest first, each once.
SyncResult SendSpool(Library &lib);

} // namespace library
