#include "files/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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
  return WriteFileBytes(path, data, error);
}

bool WriteFileBytes(const QString &path, const QByteArray &data, QString *error) {
  if (QFileInfo(path).isDir()) {
    if (error) *error = QStringLiteral("a folder of that name exists");
    return false;
  }
  QSaveFile f(path);
  // A folder that takes no new files may still hold a writable file of that name.
  f.setDirectWriteFallback(true);
  if (!f.open(QIODevice::WriteOnly)) {
    if (error) *error = f.errorString();
    return false;
  }
  // The explicit flush: commit() closes the file without noticing that the last buffered
  // bytes failed to go out (a full disk), and would put a cut file in place of the old one.
  if (f.write(data) != data.size() || !f.flush() || !f.commit()) {
    if (error) *error = f.errorString();
    f.cancelWriting();
    return false;
  }
  return true;
}

bool ReadTextFile(const QString &path, QStringList *lines, QString *error, qint64 maxBytes) {
  QFile f(path);
  if (QFileInfo(path).isDir() || !f.open(QIODevice::ReadOnly)) {
    if (error) *error = QFileInfo(path).isDir() ? QStringLiteral("it is a folder") : f.errorString();
    return false;
  }
  const QByteArray bytes = maxBytes >= 0 ? f.read(maxBytes + 1) : f.readAll();
  if (maxBytes >= 0 && bytes.size() > maxBytes) {
    if (error) *error = QStringLiteral("the file is too large");
    return false;
  }
  *lines = TextFileLines(bytes);
  return true;
}

QStringList TextFileLines(const QByteArray &bytes) {
  QStringList out = decode(bytes).split(QLatin1Char('\n'));
  if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
  for (QString &l : out)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  return out;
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
