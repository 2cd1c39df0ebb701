// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the library's values are stored: the texts and numbers bound into SQL, the JSON of a
// quick test's results and of a model, and a whole keep as the spool holds it.
#include "library/Library.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

namespace library::stored {

// Qt binds a null QString as SQL NULL: an empty text must stay a text.
QVariant Text(const QString &s);
QVariant Opt(const std::optional<double> &v);
std::optional<double> OptOf(const QVariant &v);
// Neither engine is asked to keep a NaN: an undefined cell is NULL, and reads as NaN again.
QVariant Cell(double v);
double CellOf(const QVariant &v);

// UTC, to the millisecond: the text orders as the time does.
QString TimeText(const QDateTime &t);
QDateTime TimeOf(const QString &s);

QJsonObject QuickJson(const QuickResult &q);
QuickResult QuickOf(const QJsonObject &o);
QJsonObject ModelJson(const ModelRecord &m);
ModelRecord ModelOf(const QString &kind, const QJsonObject &params);
QJsonObject ParseObject(const QString &text);

// A keep as one JSON object, rows and all; ItemOf reads it back (nullopt when damaged).
QJsonObject ItemJson(const KeepItem &k);
std::optional<KeepItem> ItemOf(const QJsonObject &o);

} // namespace library::stored
