#pragma once
// Text files as the program's files are kept: CR LF line ends, the system's 8-bit code page
// (Latin-1 where the system has none), and the value-line form shared by the setup and
// calibration files.
#include <QString>
#include <QStringList>
#include <optional>

// Writes all lines, each ended by CR LF, replacing the file. The old file stays as it was
// until the new one is complete, so a failed write (disk full, a folder of that name)
// destroys nothing. False (and *error) on failure.
bool WriteTextFile(const QString &path, const QStringList &lines, QString *error = nullptr);
// Writes the bytes in the same safe way.
bool WriteFileBytes(const QString &path, const QByteArray &data, QString *error = nullptr);
// Reads all lines (CR LF or LF). False (and *error) when the file cannot be read or holds
// more than maxBytes (when maxBytes >= 0).
bool ReadTextFile(const QString &path, QStringList *lines, QString *error = nullptr,
                  qint64 maxBytes = -1);
// The lines of a file's bytes as ReadTextFile returns them.
QStringList TextFileLines(const QByteArray &bytes);

// A number in the files' form: a blank in place of a plus sign, the digits, one trailing blank.
QString FileNumber(long long v);
// Value line: the number field, blanks up to column 15, then the comment.
QString ValueLine(long long v, const QString &comment);
// Indexed line: a value line whose comment is directly followed by the index as a number field.
QString IndexedLine(long long v, const QString &comment, long long index);
// The integer at the start of a value line; nullopt when the line does not start with one.
std::optional<long long> ReadValueLine(const QString &line);
