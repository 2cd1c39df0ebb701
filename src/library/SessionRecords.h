// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Between the session and the library: a quick test or a family as the library keeps it, a
// type's reference point put into the quick-test settings, and a kept family put back.
#include "library/Library.h"

#include <QString>

class Session;

namespace library {

// The quick test of kind 1 (triode) or 2 (pentode) just measured, with the settings it ran at,
// judged against `type` when one is given.
// `run`: the mode it ran in, the grid voltages found and the life test's points, when not
// the plain test at the settings' grid voltage.
QuickResult QuickFromSession(const Session &s, int kind, const TubeType *type, const Thresholds &th,
                             const quicktest::ModeRun *run = nullptr);
// The family in the current block, with the fitted model when there is one.
FamilyResult FamilyFromSession(const Session &s);
// The set-up in force, as a setup file holds it.
QStringList SetupLinesOf(const Session &s);

// Sets the quick test of `kind` (1 triode, 2 pentode) to these centres (`vs`: the screen, or a
// double triode's second anode) and nominal current, and makes it the test to run.
void SetQuickCentres(Session &s, int kind, double va, double vs, double vg, double iaMa);

// Why the type's reference point cannot be tested at the settings' stepping percentages (a
// point outside the quick test's bounds, or beyond the type's limits), or an empty text.
QString ReferenceRefusal(const Session &s, const TubeType &t);
// Sets the quick-test centres, the nominal currents and the test's kind from the type's
// reference point; nothing is set when ReferenceRefusal has something to say (returned).
QString ApplyReference(Session &s, const TubeType &t);

// Puts a kept family back as the current block, as if just measured, under its set-up, with
// the model kept beside it as the tube model of the kept tube `label` of `type`.
// False and *error when its set-up cannot be read.
bool LoadFamily(Session &s, const TestRecord &t, QString *error, const QString &label = {}, const QString &type = {});

} // namespace library
