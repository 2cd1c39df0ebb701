// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>
#include <QStringConverter>

namespace {
// Code page 1252 at 0x80..0x9F, where it differs from Latin-1. Windows maps the five bytes it
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) to the C1 controls of the same number.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The character's byte in code page 1252, or -1 when it has none.
int Cp1252Byte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}
} // namespace

QByteArray EncodeFileText(const QString &text) {
  QByteArray out;
  out.reserve(text.size());
  bool high = false;
  for (QChar ch : text) {
    const int b = Cp1252Byte(ch.unicode());
    if (b < 0) return text.toUtf8(); // a character code page 1252 lacks: the whole file in UTF-8
    high = high || b >= 0x80;
    out += char(b);
  }
  // Bytes that happen to read as UTF-8 ("Ã©" is C3 A9, an "é") would come back as other
  // characters: such a text goes in UTF-8 too.
  if (high) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    [[maybe_unused]] const QString probe = utf8.decode(out); // decoding happens on conversion to a QString
    if (!utf8.hasError()) return text.toUtf8();
  }
  return out;
}

QString DecodeFileText(const QByteArray &bytes) {
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  text.clear();
  text.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text += QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
  }
  return text;
}

bool WriteTextFile(const QString &path, const QStringList &lines, QString *error) {
  QString text;
  for (const QString &l : lines) {
    text += l;
    text += QLatin1String("\r\n");
  }
  return WriteFileBytes(path, EncodeFileText(text), error);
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
  QStringList out = DecodeFileText(bytes).split(QLatin1Char('\n'));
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
