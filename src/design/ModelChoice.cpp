// SPDX-License-Identifier: GPL-3.0-or-later
#include "design/ModelChoice.h"

#include "model/Koren.h"

namespace design {

QString ModelText(const ModelInUse &m, const QString &chosenType, bool sameType) {
  QString t;
  switch (m.source) {
  case ModelSource::Stock:
    t = QStringLiteral("Model: the stock %1 model (%2)").arg(m.tube, m.reference);
    break;
  case ModelSource::Kept:
    t = m.tube.isEmpty() ? QStringLiteral("Model: fitted to the kept tube %1").arg(m.label)
                         : QStringLiteral("Model: fitted to the kept tube %1 (%2)").arg(m.label, m.tube);
    break;
  case ModelSource::InHand: t = QStringLiteral("Model: fitted to the family in hand"); break;
  case ModelSource::Given: t = QStringLiteral("Model: as given"); break;
  case ModelSource::Family: t = QStringLiteral("Measured curves, no model"); break;
  }
  if (!m.tube.isEmpty() && !chosenType.isEmpty() && !sameType)
    t += QStringLiteral("\nThe model is of a %1, not of the %2 chosen").arg(m.tube, chosenType);
  return t;
}

QJsonObject ModelJson(ModelSource source, const model::TubeModel *m) {
  QString name;
  switch (source) {
  case ModelSource::Stock: name = QStringLiteral("stock"); break;
  case ModelSource::Given: name = QStringLiteral("given"); break;
  case ModelSource::Family: name = QStringLiteral("family"); break;
  case ModelSource::Kept:
  case ModelSource::InHand: name = QStringLiteral("fitted"); break;
  }
  QJsonObject o{{QStringLiteral("source"), name}};
  if (!m) return o;
  QJsonObject params;
  const std::vector<const char *> names = model::ParamNames(m->kind);
  const std::vector<double> values = model::ParamValues(m->kind, m->params);
  for (size_t i = 0; i < names.size(); ++i) params[QString::fromLatin1(names[i])] = values[i];
  o[QStringLiteral("kind")] = QString::fromLatin1(model::KindName(m->kind));
  o[QStringLiteral("params")] = params;
  return o;
}

} // namespace design
