// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// velmor-cli match: the best pairs or quads of a type's tubes in the library.
#include <QString>
#include <QStringList>

namespace cli {

int MatchCommand(const QStringList &args, bool json, const QString &cwd = QString());

extern const char *const kMatchHelp;

} // namespace cli
