#pragma once
// Fitting Koren's equations to the measured points of the current block: which measurements
// suit which model, which points take part, and the least-squares fit itself.
#include "measure/MeasMatrix.h"
#include "model/Koren.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace model {

// One measured point, voltages relative to the cathode, currents in mA.
struct ModelPoint {
  double va = 0, vs = 0, vg = 0, ia = 0, is = 0;
  int curve = 0;
};

// Whether measurement type `intMeasType` gives this kind of model: anode and transfer
// families (0, 1, 2, 4) for the triode, anode and screen families (2, 3, 5) for the pentode.
bool TypeSuits(Kind kind, int intMeasType);

struct PointSet {
  std::vector<ModelPoint> points; // the points the fit uses
  int measured = 0;               // measured points in the block
  int limited = 0;                // left out as limited by the compliance
};

// The measured points of the current block. With `blnComplianceError` set, points whose
// anode or screen current reached the compliance limit (`complianceMa`, 0 = off) are left
// out: the instrument held their current, so they say nothing about the tube.
PointSet GatherPoints(const MeasMatrix &m, bool blnComplianceError, double complianceMa);

// A fitted model and how well it fits.
struct TubeModel {
  Kind kind = Kind::Triode;
  KorenParams params;
  double rmsMa = 0;      // RMS deviation over every fitted current
  double rmsPercent = 0; // the same, in percent of the largest measured current
  double maxMa = 0;      // the largest measured current
  int pointsUsed = 0;
  int pointsMeasured = 0;
  int pointsLimited = 0;
  int16_t intMeasType = 0;
  const char *start = ""; // the published set the best fit started from
};

// The least-squares fit over the points, from every start; the best result wins. Fits the
// logarithms of the parameters, so they stay positive. Points must be usable (see FitModel).
std::optional<TubeModel> FitPoints(Kind kind, std::span<const ModelPoint> points,
                                   std::span<const NamedParams> starts);

struct FitRequest {
  Kind kind = Kind::Triode;
  int16_t intMeasType = 0;
  QString typeText; // the list text of the measurement type, for the messages
  bool blnComplianceError = false;
  double complianceMa = 0;
};

struct FitOutcome {
  std::optional<TubeModel> model;
  QString error; // why there is no model
};

// Gathers, checks and fits; a failed fit says why.
FitOutcome FitModel(const MeasMatrix &m, const FitRequest &req);

// The model's currents along each measured curve of the current block, at the curve's
// stepped and constant voltages, over the X range the curve was measured on.
struct ModelCurve {
  int k = 0; // position of the curve in the block, from 1
  std::vector<double> x, ia, is;
};
std::vector<ModelCurve> ModelCurves(const TubeModel &model, const MeasMatrix &m, int16_t intMeasType,
                                    int16_t intSweepCol, int pointsPerCurve = 60);

// The model's currents at one point, mA.
double ModelIa(const TubeModel &model, double va, double vs, double vg);
double ModelIs(const TubeModel &model, double vs, double vg);

} // namespace model
