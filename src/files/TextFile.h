// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text files as the program's files are kept: CR LF line ends, code page 1252 (the 8-bit code
// page the files have always been in) or UTF-8 when a text needs more, and the value-line form
// shared by the setup and calibration files.
#include <QString>
#include <QStringList>
#include <optional>

// A file's text as bytes: code page 1252 when every character has a byte there (the files
// stay as they always were), otherwise the whole file in UTF-8, so nothing typed is lost.
QByteArray EncodeFileText(const QString &text);
// A file's bytes as text: UTF-8 when they are valid UTF-8 (a leading byte order mark is
// dropped), otherwise code page 1252.
QString DecodeFileText(const QByteArray &bytes);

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
