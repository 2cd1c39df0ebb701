#include "files/TextFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringConverter>

namespace {
// Linux has no 8-bit system code page; Latin-1 keeps files byte-compatible with it.
QByteArray encode(const QString &s) { return s.toLatin1(); }
QString decode(const QByteArray &b) { return QString::fromLatin1(b); }
} // namespace

bool WriteTextFile(const QString &path, const QStringList &lines, QString *error) {
  QByteArray data;
  for (const QString &l : lines) {
    data += encode(l);
    data += "\r\n";
  }
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    if (error) *error = f.errorString();
    return false;
  }
  if (f.write(data) != data.size() || !f.flush()) {
    if (error) *error = f.errorString();
    return false;
  }
  f.close();
  return true;
}

bool ReadTextFile(const QString &path, QStringList *lines, QString *error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = f.errorString();
    return false;
  }
  const QString text = decode(f.readAll());
  QStringList out = text.split(QLatin1Char('\n'));
  if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
  for (QString &l : out)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  *lines = out;
  return true;
}

QString FileNumber(long long v) {
  return (v < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + QString::number(v < 0 ? -v : v) +
         QStringLiteral(" ");
}

QString ValueLine(long long v, const QString &comment) {
  QString field = FileNumber(v);
  if (field.size() < 14) field = field.leftJustified(14, QLatin1Char(' '));
  return field + comment;
}

QString IndexedLine(long long v, const QString &comment, long long index) {
  return ValueLine(v, comment) + FileNumber(index);
}

std::optional<long long> ReadValueLine(const QString &line) {
  static const QRegularExpression re(QStringLiteral("^\\s*([-+]?\\d+)(?:\\s|$|')"));
  const auto m = re.match(line);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  const long long v = m.captured(1).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return v;
}
