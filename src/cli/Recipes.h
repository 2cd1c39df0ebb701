// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// velmor-cli's side of test recipes and a tube's history: `library recipes` (list, add,
// remove) and `library history`.
#include <QStringList>

namespace cli {

// velmor-cli library recipes [--type T] | add NAME --type T ... | remove NAME
int RecipesCommand(const QStringList &args, bool json);
// velmor-cli library history LABEL [--recipe R]
int HistoryCommand(const QStringList &args, bool json);

} // namespace cli
