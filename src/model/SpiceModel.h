// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fitted model as a SPICE subcircuit of behavioural current sources, in the subset of the
// language that ngspice and LTspice both read.
#include "model/ModelFit.h"

#include <QDate>
#include <QString>

namespace model {

// A subcircuit name made from any text: letters, digits and "_" only (everything else,
// blanks and line breaks among them, becomes "_"), at most 40 characters; "TUBE" when
// nothing is left.
QString SpiceName(const QString &text);

// The whole file: a comment header (kind, date, measurement, points used, RMS deviation, the
// parameters, the pin order), then ".SUBCKT <name> A G K" for a triode or ".SUBCKT <name>
// A S G K" for a pentode with the parameters written into the equations, the soft-plus in a
// form no simulator's exp can overflow, and 1e12 ohm from anode (and screen) to cathode.
// Lines end in CR LF.
QString SpiceText(const TubeModel &model, const QString &name, const QString &typeText, const QDate &date);

} // namespace model
