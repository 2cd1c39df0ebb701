// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Location.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>

namespace library {

namespace {
// Turns the text that names a library into a Location and back into text for the user, and answers
// for the bench's own name and spool. The scheme alone decides the kind: a PostgreSQL URI leaves
// Location's file empty, which is what server() tests, and other text becomes an absolute path.
// Server options travel as one "key=value;key=value" string, which ParseLocation joins and shown()
// splits again, so both must keep to the same separators.
bool IsUri(const QString &text) {
  return text.startsWith(QStringLiteral("postgresql://")) || text.startsWith(QStringLiteral("postgres://"));
}
} // namespace

QString Location::shown() const {
  if (!server()) return QDir::toNativeSeparators(file);
  QUrl u;
  u.setScheme(QStringLiteral("postgresql"));
  u.setUserName(user);
  // A socket folder is not a host name a URL can carry: it goes into the query, as libpq reads it.
  const bool socket = host.startsWith(QLatin1Char('/'));
  u.setHost(socket ? QString() : host);
  u.setPort(port);
  u.setPath(QLatin1Char('/') + database);
  QUrlQuery q;
  if (socket) q.addQueryItem(QStringLiteral("host"), host);
  for (const QString &kv : options.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    // Cut at the first "=", so a value may hold more of them; ParseLocation refuses keys that
    // contain one.
    const qsizetype eq = kv.indexOf(QLatin1Char('='));
    q.addQueryItem(kv.left(eq), kv.mid(eq + 1));
  }
  u.setQuery(q);
  return u.toString();
}

std::optional<Location> ParseLocation(const QString &text, const QString &base, QString *error) {
  Location l;
  if (!IsUri(text)) {
    // `base` matters only for a relative path; an absolute one is taken as it is.
    l.file = QFileInfo(QDir(base), text).absoluteFilePath();
    return l;
  }
  const QUrl u(text, QUrl::StrictMode);
  auto bad = [&](const QString &why) {
    if (error) *error = QStringLiteral("The library location \"%1\" cannot be used: %2").arg(text.section(QLatin1Char('@'), -1), why);
    return std::nullopt;
  };
  if (!u.isValid()) return bad(u.errorString());
  l.user = u.userName();
  l.password = u.password();
  l.host = u.host();
  l.port = u.port(5432);
  l.database = u.path().mid(1);
  QStringList options;
  // The query is read after the URI's main part and overrides it, so a socket folder, which cannot
  // stand as a URL's host, can be given as host=/run/postgresql. A semicolon is refused because it
  // would split the joined options in the wrong place.
  for (const auto &[k, v] : QUrlQuery(u).queryItems(QUrl::FullyDecoded)) {
    if (k == QStringLiteral("host")) l.host = v;
    else if (k == QStringLiteral("port")) l.port = v.toInt();
    else if (k == QStringLiteral("user")) l.user = v;
    else if (k == QStringLiteral("dbname")) l.database = v;
    else if (k.contains(QLatin1Char(';')) || v.contains(QLatin1Char(';')) || k.contains(QLatin1Char('=')))
      return bad(QStringLiteral("the option \"%1\" cannot be passed on").arg(k));
    else
      options << k + QLatin1Char('=') + v;
  }
  // Checked after the query, which may have changed the port; a port there that is no number has
  // become 0 and is refused here.
  if (l.port <= 0 || l.port > 65535) return bad(QStringLiteral("the port must be a number from 1 to 65535"));
  if (l.database.isEmpty() || l.database.contains(QLatin1Char('/'))) return bad(QStringLiteral("it names no database"));
  if (l.host.isEmpty()) l.host = QStringLiteral("localhost");
  l.options = options.join(QLatin1Char(';'));
  return l;
}


bool LibraryExists(const QString &location) {
  return IsUri(location) || QFileInfo::exists(location);
}

QString DefaultBench() {
  // A host without a name still yields a bench name, since an empty one in a kept test means that
  // none was recorded.
  const QString host = QSysInfo::machineHostName();
  return host.isEmpty() ? QStringLiteral("bench") : host;
}

QString SpoolPath() {
  // An empty variable counts as unset; a relative path is taken from the current folder.
  const QString set = qEnvironmentVariable("VELMOR_SPOOL");
  if (!set.isEmpty()) return QFileInfo(set).absoluteFilePath();
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(QStringLiteral("Velmor/velmor-spool.sqlite"));
}

} // namespace library
