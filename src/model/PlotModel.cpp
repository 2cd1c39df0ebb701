// The fitted model over the plot: dashed, in the colour of the measured curve it belongs to,
// on every axis that shows a current the model predicts.
#include "gui/Form1.h"
#include "model/ModelFit.h"
#include "plot/PlotScale.h"

#include <QComboBox>

namespace {
constexpr int16_t kDash = 3; // line style index of the plot's line lists
}

void Form1::PlotModel() {
  if (!blnModelPlot || !tubeModel || !model::TypeSuits(tubeModel->kind, setup.intMeasType)) return;
  const std::vector<model::ModelCurve> curves =
      model::ModelCurves(*tubeModel, dblMeasMatrix, setup.intMeasType, setup.intSweepCol, 40,
                         runRecord ? &runRecord->conversion : nullptr);
  struct Axis {
    int var;
    double mn, mx;
  };
  for (const Axis a : {Axis{cboY1Var->currentIndex(), plot.dblPlotY1min, plot.dblPlotY1max},
                       Axis{cboY2Var->currentIndex(), plot.dblPlotY2min, plot.dblPlotY2max}}) {
    // "  Ia" and, for a pentode, "  Is" of the measurement in hand.
    const bool ia = a.var == 1, is = a.var == 2 && tubeModel->kind == model::Kind::Pentode;
    if (!ia && !is) continue;
    for (const model::ModelCurve &c : curves) {
      const std::vector<double> &y = ia ? c.ia : c.is;
      for (size_t j = 1; j < c.x.size(); ++j)
        DrawSegment(intScale(c.x[j - 1], plot.dblPlotXmin, plot.dblPlotXmax), intScale(y[j - 1], a.mn, a.mx),
                    intScale(c.x[j], plot.dblPlotXmin, plot.dblPlotXmax), intScale(y[j], a.mn, a.mx), kDash,
                    CurveColor(c.k));
    }
  }
}
