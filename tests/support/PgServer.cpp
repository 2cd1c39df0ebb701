// SPDX-License-Identifier: GPL-3.0-or-later
#include "PgServer.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
QString PostgresBin() {
  QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  QCollator c;
  c.setNumericMode(true);
  std::sort(versions.begin(), versions.end(), [&](const QString &a, const QString &b) { return c.compare(a, b) < 0; });
  for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
    const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*it);
    if (QFile::exists(bin + QStringLiteral("/pg_ctl"))) return bin;
  }
  return {};
}
bool Root() { return geteuid() == 0; }
// A loopback port nobody listens on now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}
} // namespace

PgServer::~PgServer() {
  stop();
  if (!m_base.isEmpty()) QDir(m_base).removeRecursively();
}

bool PgServer::run(const QStringList &command, QString *output, int timeoutMs) const {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  QStringList args = command;
  QString program = args.takeFirst();
  if (Root()) {
    // PostgreSQL will not run as root.
    args.prepend(program);
    args = QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")} + args;
    program = QStringLiteral("runuser");
  }
  p.setWorkingDirectory(m_base);
  p.start(program, args);
  const bool ended = p.waitForFinished(timeoutMs);
  if (output) *output = QString::fromLocal8Bit(p.readAll()) + p.errorString();
  if (!ended) p.kill(), p.waitForFinished();
  return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PgServer::start(QString *error, bool durable) {
  m_durable = durable;
  m_bin = PostgresBin();
  if (m_bin.isEmpty()) return *error = QStringLiteral("PostgreSQL is not installed (/usr/lib/postgresql/*/bin/pg_ctl)"), false;
  m_base = QDir::temp().filePath(QStringLiteral("velmor-pg-") + QUuid::createUuid().toString(QUuid::Id128).left(12));
  if (!QDir().mkpath(m_base)) return *error = QStringLiteral("cannot make %1").arg(m_base), false;
  if (Root() && QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody"), m_base}) != 0)
    return *error = QStringLiteral("cannot give %1 to nobody").arg(m_base), false;
  QString out;
  if (!run({m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), m_base + QStringLiteral("/data"), QStringLiteral("-A"),
            QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("velmor"), QStringLiteral("-E"), QStringLiteral("UTF8"),
            QStringLiteral("--no-sync")},
           &out))
    return *error = QStringLiteral("initdb failed: %1").arg(out), false;
  for (int attempt = 0; attempt < 5; ++attempt)
    if (startOnce(error)) return true;
  return false;
}

bool PgServer::startOnce(QString *error) {
  if (m_port == 0) {
    m_port = FreePort();
    if (m_port == 0) return *error = QStringLiteral("no free port"), false;
  }
  QString out;
  const QString options = QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c max_connections=60%3")
                              .arg(m_port)
                              .arg(m_base, m_durable ? QString() : QStringLiteral(" -c fsync=off"));
  m_running = run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_base + QStringLiteral("/data"), QStringLiteral("-l"),
                   m_base + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                   QStringLiteral("-o"), options, QStringLiteral("start")},
                  &out, 90000);
  if (m_running) return true;
  QFile log(m_base + QStringLiteral("/log"));
  log.open(QIODevice::ReadOnly);
  *error = QStringLiteral("pg_ctl start failed on port %1: %2 %3").arg(m_port).arg(out, QString::fromLocal8Bit(log.readAll().right(2000)));
  // The port may have been taken between the probe and the start.
  m_port = 0;
  return false;
}

bool PgServer::stop() {
  if (!m_running) return true;
  QString out;
  m_running = !run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_base + QStringLiteral("/data"), QStringLiteral("-m"),
                    QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
                   &out);
  return !m_running;
}

bool PgServer::restart(QString *error) {
  stop();
  return startOnce(error);
}

bool PgServer::createDatabase(const QString &name, QString *error) {
  const QString conn = QStringLiteral("pgserver-admin-") + QUuid::createUuid().toString();
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(m_port);
    db.setUserName(QStringLiteral("velmor"));
    db.setDatabaseName(QStringLiteral("postgres"));
    if (!db.open()) {
      *error = db.lastError().text();
    } else {
      QSqlQuery q(db);
      // The name is the test's own, made of letters, digits and underscores.
      ok = q.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
      if (!ok) *error = q.lastError().text();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(conn);
  return ok;
}

QString PgServer::uri(const QString &database) const {
  return QStringLiteral("postgresql://velmor@127.0.0.1:%1/%2").arg(m_port).arg(database);
}
