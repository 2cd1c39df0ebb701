// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the designer knows of a tube: its anode (and screen) current at any electrode voltages,
// in amperes, voltages relative to the cathode. A fitted model answers everywhere; the
// measured family only between its curves, so it can also say where it stops.
#include "model/ModelFit.h"

#include <QString>
#include <optional>

namespace design {

class TubeLaw {
public:
  virtual ~TubeLaw() = default;
  // A pentode draws screen current and needs a screen voltage.
  virtual bool pentode() const = 0;
  // Anode current, A. Defined (finite, >= 0) for any voltages, also where the law is not
  // trusted: a root search passes through such points on its way.
  virtual double ia(double vak, double vgk, double vsk) const = 0;
  // Screen current, A (0 for a triode).
  virtual double is(double vak, double vgk, double vsk) const {
    (void)vak, (void)vgk, (void)vsk;
    return 0.0;
  }
  // Whether the law knows the control grid's current, and that current, A (0 when not).
  virtual bool gridCurrent() const { return false; }
  virtual double ig(double vak, double vgk) const {
    (void)vak, (void)vgk;
    return 0.0;
  }
  // Why the point lies where the law has no data, or nothing when it may be used there.
  virtual std::optional<QString> outside(double vak, double vgk) const {
    (void)vak, (void)vgk;
    return std::nullopt;
  }
};

// A fitted Koren or Cohen-Helie model.
class ModelLaw : public TubeLaw {
public:
  explicit ModelLaw(const model::TubeModel &m) : m_model(m) {}
  bool pentode() const override { return m_model.kind == model::Kind::Pentode; }
  double ia(double vak, double vgk, double vsk) const override;
  double is(double vak, double vgk, double vsk) const override;
  bool gridCurrent() const override { return m_model.kind == model::Kind::GridTriode; }
  double ig(double vak, double vgk) const override;
  const model::TubeModel &tubeModel() const { return m_model; }

private:
  model::TubeModel m_model;
};

} // namespace design
