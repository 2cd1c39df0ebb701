// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a library lives: a file (one bench's) or a PostgreSQL database (a shop's), and the
// things that belong to this bench rather than to the library: its name and its spool.
#include <QString>
#include <optional>

namespace library {

struct Location {
  // A file: its absolute path. A server: what libpq would be given.
  QString file;
  QString host, user, password, database;
  int port = 5432;
  QString options; // libpq's other keywords, "key=value;key=value" as Qt's driver takes them
  bool server() const { return file.isEmpty(); }
  // The location as the user may see it: the file's path, or the URI without a password.
  QString shown() const;
};

// A file path (relative to `base`) or a postgresql:// (postgres://) URI in libpq's
// conventions: postgresql://user@host:port/dbname?host=/socket/dir&connect_timeout=5. A
// password in the URI is used but never shown; the usual place is ~/.pgpass or PGPASSWORD.
// nullopt and *error for a URI that cannot be read.
std::optional<Location> ParseLocation(const QString &text, const QString &base, QString *error);

// Whether a library is there to be read: a file that exists; a server always (its database
// gets its tables when first opened).
bool LibraryExists(const QString &location);

// The seconds a bench waits for the server before it keeps on its own (libpq's connect_timeout).
inline constexpr int kConnectTimeoutS = 5;

// The bench's name when none is set: the host's.
QString DefaultBench();

// The spool of this bench: an SQLite file beside the settings (VELMOR_SPOOL names another).
QString SpoolPath();

} // namespace library
