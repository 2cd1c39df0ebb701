// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moving one library into another (a bench's file into the shop's server): types, recipes,
// tubes and every test with its rows and model. Each test goes under its uid, so a second
// copy adds nothing; a label held on both sides by tubes of different types is left out.
#include "library/Library.h"

namespace library {

struct CopyResult {
  int types = 0, recipes = 0, tubes = 0, tests = 0; // what the copy added
  QStringList skipped;                               // one sentence per tube left out
};

// false and *error when the copy stopped (what it added until then stays).
bool CopyLibrary(Library &from, Library &to, CopyResult *result, QString *error);

} // namespace library
