// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// velmor-cli design: the stage designer on a model given by its parameters or on a measured
// family from a matrix file. No instrument.
#include <QString>
#include <QStringList>

namespace cli {

extern const char *const kDesignHelp;

// `cwd`: the folder file arguments are relative to. Returns the exit status.
int Design(bool json, const QString &cwd, const QStringList &args);

} // namespace cli
