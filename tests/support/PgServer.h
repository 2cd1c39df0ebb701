// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PostgreSQL server of the test's own: initdb into a temporary folder, started with pg_ctl
// on a free loopback port and a Unix socket in that folder (as "nobody" when the tests run
// as root, which PostgreSQL refuses), trusted for its one role, stopped and removed at the end.
#include <QString>
#include <QStringList>

class PgServer {
public:
  PgServer() = default;
  ~PgServer();
  PgServer(const PgServer &) = delete;
  PgServer &operator=(const PgServer &) = delete;

  // False and *error when PostgreSQL is not installed or would not start. Tests run without
  // flushing to the disk; `durable` keeps PostgreSQL's own default, for timing.
  bool start(QString *error, bool durable = false);
  // Stops it at once (as a crash or a pulled cable would look to a client), and starts it
  // again on the same port with the same data.
  bool stop();
  bool restart(QString *error);

  // A new empty database, and its location for the library.
  bool createDatabase(const QString &name, QString *error);
  QString uri(const QString &database) const;
  int port() const { return m_port; }

private:
  bool run(const QStringList &command, QString *output, int timeoutMs = 60000) const;
  bool startOnce(QString *error);
  QString m_base, m_bin;
  int m_port = 0;
  bool m_running = false, m_durable = false;
};
