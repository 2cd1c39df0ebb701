// SPDX-License-Identifier: GPL-3.0-or-later
#include "design/TubeLaw.h"

namespace design {

double ModelLaw::ia(double vak, double vgk, double vsk) const {
  return model::ModelIa(m_model, vak, vsk, vgk) / 1000.0;
}

double ModelLaw::is(double vak, double vgk, double vsk) const {
  (void)vak;
  return pentode() ? model::ModelIs(m_model, vsk, vgk) / 1000.0 : 0.0;
}

double ModelLaw::ig(double vak, double vgk) const { return model::ModelIg(m_model, vak, vgk) / 1000.0; }

} // namespace design
