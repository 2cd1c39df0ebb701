// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which model a stage is designed on, and how the designer says so: a type's stock model (its
// published parameters, there before any tube is measured), a model fitted to a tube kept in
// the library, a model fitted to the family in hand, parameters given on the command line, or
// no model at all but the measured curves themselves.
#include "model/ModelFit.h"

#include <QJsonObject>
#include <QString>

namespace design {

enum class ModelSource { Stock, Kept, InHand, Given, Family };

struct ModelInUse {
  ModelSource source = ModelSource::Stock;
  QString tube;      // the tube the model describes (stock: the one it was published for;
                     // kept: the kept tube's type); empty when not known
  QString label;     // kept: the tube's label
  QString reference; // stock: where the parameters are published
};

// The line the designer shows ("Model: ...") and, when the model's tube is known and is not
// the type chosen (`sameType` false), a second line saying so.
QString ModelText(const ModelInUse &m, const QString &chosenType, bool sameType);

// The design JSON's "model": its "source" ("stock", "given", "family"; a fit is "fitted"),
// and for an equation model its "kind" and "params" by the names a fit lists them under.
QJsonObject ModelJson(ModelSource source, const model::TubeModel *m);

} // namespace design
