// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Design.h"

#include "cli/Terminal.h"
#include "design/Family.h"
#include "design/ModelChoice.h"
#include "design/Stage.h"
#include "files/MatrixFile.h"
#include "library/TubeType.h"
#include "model/Koren.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <cmath>
#include <cstdio>
#include <memory>

namespace cli {

const char *const kDesignHelp =
    "Usage: velmor-cli [--json] design STAGE (--type T | --model KIND:P,... | --family MATRIX.vmd) --bplus V\n"
    "    [--ra OHM] [--rk OHM] [--bypassed] [--bias V] [--rl OHM] [--vs V]\n"
    "    [--primary OHM] [--primary-dc OHM] [--raa OHM] [--rs OHM] [--rg OHM] --vin-peak V\n"
    "STAGE: common-cathode (--ra, --rl, and --rk [--bypassed] or --bias), cathode-follower (--bias,\n"
    "       --rk, --rl), single-ended (--primary [--primary-dc], --rk --bypassed or --bias, --vs for a\n"
    "       pentode), push-pull (--raa, --bias or --rk --bypassed, --vs for pentodes)\n"
    "KIND:  koren-triode:MU,EX,KG1,KP,KVB | koren-pentode:MU,EX,KG1,KP,KVB,KG2 |\n"
    "       cohen-helie-triode:MU,EX,KG1,KP,KVB,KVB2,VCT | grid-triode:MU,EX,KG1,KP,KVB,KD,CG,XI\n"
    "--rs, --rg (common cathode, cathode follower): the driving stage's source resistance\n"
    "       (default 0: --vin-peak is at the grid) and the grid resistor to --bias (or ground);\n"
    "       with --rs, --vin-peak is the source's EMF, coupled by a capacitor when --rg is given.\n"
    "       A grid-triode model's grid current flows through them: flattened positive peaks,\n"
    "       the grid's mean shifted (grid_shift_v), its peak current ig_peak_ma.\n"
    "The operating point, the small-signal gain and output impedance, the largest output swing\n"
    "before grid current or cut-off, and at --vin-peak (the sine's peak at the grid; at each grid,\n"
    "in antiphase, for push-pull) the fundamental, the gain, HD2..HD5 and THD (HD2..HD10, fractions\n"
    "of the fundamental) from one period solved at 256 points, and the output power of the output\n"
    "stages. --type takes the type's stock model (its published parameters); --family uses the\n"
    "measured anode curves of a triode (between them only). A level beyond the largest swing clips.\n"
    "Voltages to ground. A stage that cannot be built exits with 4 and says which value.\n";

namespace {

void Out(const QString &t) { PrintOut(t); }
void Err(const QString &t) { PrintErr(t); }
int Usage(const QString &why) { return PrintUsage(why, QStringLiteral("design")); }

// "KIND:P,..." as a model; the reason otherwise.
std::optional<model::TubeModel> ParseModel(const QString &text, QString *why) {
  const int colon = text.indexOf(QLatin1Char(':'));
  const QString name = text.left(colon);
  if (const auto kind = model::KindFromName(name.toStdString())) {
    const QStringList parts = colon < 0 ? QStringList() : text.mid(colon + 1).split(QLatin1Char(','));
    const std::vector<const char *> names = model::ParamNames(*kind);
    if (parts.size() != int(names.size())) {
      QStringList n;
      for (const char *p : names) n << QLatin1String(p);
      *why = QStringLiteral("--model %1 takes %2 values: %1:%3").arg(name).arg(names.size()).arg(n.join(QLatin1Char(',')));
      return std::nullopt;
    }
    std::vector<double> v;
    for (const QString &p : parts) {
      bool ok = false;
      const double x = p.trimmed().toDouble(&ok);
      if (!ok || !std::isfinite(x)) {
        *why = QStringLiteral("--model: \"%1\" is not a number").arg(p);
        return std::nullopt;
      }
      v.push_back(x);
    }
    model::TubeModel t;
    t.kind = *kind;
    t.params = model::ParamsFromValues(*kind, v);
    return t;
  }
  *why = QStringLiteral("--model: unknown kind \"%1\" (koren-triode, koren-pentode, cohen-helie-triode, grid-triode)").arg(name);
  return std::nullopt;
}

QJsonValue Finite(double v) { return std::isfinite(v) ? QJsonValue(v) : QJsonValue(); }

} // namespace

int Design(bool json, const QString &cwd, const QStringList &args) {
  static const QStringList valued = {"--model", "--family", "--type",    "--bplus",      "--ra",  "--rk",
                                     "--bias",  "--rl",     "--vs",      "--primary",    "--primary-dc",
                                     "--raa",   "--vin-peak", "--rs",    "--rg"};
  QMap<QString, QString> values;
  QSet<QString> flags;
  QStringList positional;
  for (int i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == QStringLiteral("--help")) return Out(QString::fromLatin1(kDesignHelp)), kDone;
    if (valued.contains(a)) {
      if (i + 1 >= args.size()) return Usage(QStringLiteral("%1 needs a value").arg(a));
      if (values.contains(a)) return Usage(QStringLiteral("%1 given twice").arg(a));
      values[a] = args[++i];
    } else if (a == QStringLiteral("--bypassed")) {
      flags << a;
    } else if (a.startsWith(QStringLiteral("--")) && a.size() > 2) {
      return Usage(QStringLiteral("unknown option %1").arg(a));
    } else {
      positional << a;
    }
  }
  if (positional.size() != 1) return Usage(QStringLiteral("design takes one stage"));
  const auto kind = design::KindFromName(positional[0]);
  if (!kind) return Usage(QStringLiteral("unknown stage %1 (common-cathode, cathode-follower, single-ended, push-pull)").arg(positional[0]));
  const bool hasModel = values.contains(QStringLiteral("--model")), hasFamily = values.contains(QStringLiteral("--family")),
             hasType = values.contains(QStringLiteral("--type"));
  if (int(hasModel) + int(hasFamily) + int(hasType) != 1)
    return Usage(QStringLiteral("design needs one of --type, --model or --family"));

  design::Stage st;
  st.kind = *kind;
  st.bypassed = flags.contains(QStringLiteral("--bypassed"));
  auto number = [&](const char *option, std::optional<double> &slot) -> QString {
    const QString key = QLatin1String(option);
    if (!values.contains(key)) return {};
    bool ok = false;
    const double v = values[key].toDouble(&ok);
    if (!ok || !std::isfinite(v)) return QStringLiteral("%1: \"%2\" is not a number").arg(key, values[key]);
    slot = v;
    return {};
  };
  std::optional<double> bplus, vin, rs;
  for (auto [option, slot] : {std::pair{"--bplus", &bplus}, std::pair{"--vin-peak", &vin}, std::pair{"--ra", &st.ra},
                              std::pair{"--rk", &st.rk}, std::pair{"--bias", &st.bias}, std::pair{"--rl", &st.rl},
                              std::pair{"--vs", &st.vs}, std::pair{"--primary", &st.primary},
                              std::pair{"--primary-dc", &st.primaryDc}, std::pair{"--raa", &st.raa},
                              std::pair{"--rs", &rs}, std::pair{"--rg", &st.rg}})
    if (const QString e = number(option, *slot); !e.isEmpty()) return Usage(e);
  if (!bplus) return Usage(QStringLiteral("design needs --bplus"));
  if (!vin) return Usage(QStringLiteral("design needs --vin-peak"));
  st.bplus = *bplus;
  st.vinPeak = *vin;
  st.rs = rs.value_or(0.0);

  // What each stage takes.
  const QString name = positional[0];
  auto missing = [&](const QString &what) { return Usage(QStringLiteral("%1 needs %2").arg(name, what)); };
  auto notFor = [&](const char *option) {
    return values.contains(QLatin1String(option)) || flags.contains(QLatin1String(option))
               ? Usage(QStringLiteral("%1 does not take %2").arg(name, QLatin1String(option)))
               : kDone;
  };
  switch (*kind) {
  case design::StageKind::CommonCathode:
    if (!st.ra) return missing(QStringLiteral("--ra"));
    if (!st.rl) return missing(QStringLiteral("--rl"));
    if (!st.rk && !st.bias) return missing(QStringLiteral("--rk or --bias"));
    for (const char *o : {"--primary", "--primary-dc", "--raa"})
      if (const int r = notFor(o)) return r;
    break;
  case design::StageKind::CathodeFollower:
    if (!st.bias) return missing(QStringLiteral("--bias"));
    if (!st.rk) return missing(QStringLiteral("--rk"));
    if (!st.rl) return missing(QStringLiteral("--rl"));
    for (const char *o : {"--ra", "--bypassed", "--primary", "--primary-dc", "--raa"})
      if (const int r = notFor(o)) return r;
    break;
  case design::StageKind::SingleEnded:
    if (!st.primary) return missing(QStringLiteral("--primary"));
    if (!st.rk && !st.bias) return missing(QStringLiteral("--rk --bypassed or --bias"));
    for (const char *o : {"--ra", "--rl", "--raa", "--rs", "--rg"})
      if (const int r = notFor(o)) return r;
    break;
  case design::StageKind::PushPull:
    if (!st.raa) return missing(QStringLiteral("--raa"));
    if (!st.rk && !st.bias) return missing(QStringLiteral("--bias or --rk --bypassed"));
    if (st.rk && !st.bypassed) return missing(QStringLiteral("--bypassed with --rk (a shared, bypassed cathode resistor)"));
    for (const char *o : {"--ra", "--rl", "--primary", "--primary-dc", "--rs", "--rg"})
      if (const int r = notFor(o)) return r;
    break;
  }
  if (st.bypassed && !st.rk) return Usage(QStringLiteral("--bypassed needs --rk"));

  std::unique_ptr<design::TubeLaw> law;
  std::optional<model::TubeModel> tubeModel;
  design::ModelSource source = design::ModelSource::Family;
  QString modelLine; // what the model is, when it is a type's stock model
  if (hasType) {
    const QString name = values[QStringLiteral("--type")];
    const auto type = library::StarterType(name);
    if (!type) {
      Err(QStringLiteral("Velmor knows no tube type \"%1\"\n").arg(name));
      return kRefused;
    }
    if (!type->stock) {
      Err(QStringLiteral("No model is published for the %1: give --model or --family\n").arg(type->name));
      return kRefused;
    }
    modelLine = design::ModelText({design::ModelSource::Stock, type->stockTube(), {}, type->stock->source}, type->name,
                                  type->answersTo(type->stockTube()));
    tubeModel.emplace();
    tubeModel->kind = type->stock->kind;
    tubeModel->params = type->stock->params;
    source = design::ModelSource::Stock;
  } else if (hasModel) {
    QString why;
    tubeModel = ParseModel(values[QStringLiteral("--model")], &why);
    if (!tubeModel) return Usage(why);
    source = design::ModelSource::Given;
  }
  if (tubeModel) {
    if (tubeModel->kind == model::Kind::Pentode && !st.vs) return missing(QStringLiteral("--vs for a pentode"));
    if (tubeModel->kind != model::Kind::Pentode && st.vs) return Usage(QStringLiteral("--vs is for a pentode"));
    law = std::make_unique<design::ModelLaw>(*tubeModel);
  } else {
    if (st.vs) {
      Err(QStringLiteral("The measured curves serve triode stages only\n"));
      return kRefused;
    }
    const QString file = QDir(cwd).absoluteFilePath(values[QStringLiteral("--family")]);
    QString why;
    const auto m = files::ReadMatrixFile(file, &why);
    if (!m) {
      Err(QStringLiteral("The matrix file %1 cannot be used: %2\n")
              .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()), why));
      return kFileFault;
    }
    law = design::FamilyLaw::FromMatrix(*m, nullptr, &why);
    if (!law) {
      Err(why + QLatin1Char('\n'));
      return kRefused;
    }
  }

  const design::Outcome o = design::Solve(*law, st);
  if (!o.figures) {
    Err(o.error + QLatin1Char('\n'));
    return kRefused;
  }
  const design::Figures &f = *o.figures;
  if (json) {
    QJsonObject j{{QStringLiteral("va"), f.va},
                  {QStringLiteral("vk"), f.vk},
                  {QStringLiteral("ia_ma"), f.iaMa},
                  {QStringLiteral("vgk"), f.vgk},
                  {QStringLiteral("pa_w"), f.paW},
                  {QStringLiteral("gain_small"), f.gainSmall},
                  {QStringLiteral("gain"), f.gain},
                  {QStringLiteral("vout_peak"), f.voutPeak},
                  {QStringLiteral("hd"), QJsonArray{f.hd[0], f.hd[1], f.hd[2], f.hd[3]}},
                  {QStringLiteral("thd"), f.thd},
                  {QStringLiteral("pout_w"), f.poutW ? QJsonValue(*f.poutW) : QJsonValue()},
                  {QStringLiteral("swing_max"), Finite(f.swingMax)},
                  {QStringLiteral("grid_positive"), f.gridPositive},
                  {QStringLiteral("clipping"), f.clipping},
                  {QStringLiteral("model"), design::ModelJson(source, tubeModel ? &*tubeModel : nullptr)}};
    // The grid's current and the shift it makes, where a law or the grid's feed can have them.
    if (law->gridCurrent() || st.rs > 0 || st.rg) {
      j[QStringLiteral("ig_peak_ma")] = f.igPeakMa;
      j[QStringLiteral("grid_shift_v")] = f.gridShift;
    }
    Out(QString::fromUtf8(QJsonDocument(j).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
  } else {
    auto g = [](double v, int digits = 4) { return QString::number(v, 'g', digits); };
    if (!modelLine.isEmpty()) Out(modelLine + QLatin1Char('\n'));
    Out(QStringLiteral("Operating point: Va %1 V  Vk %2 V  Ia %3 mA  Vgk %4 V  Pa %5 W\n")
            .arg(g(f.va), g(f.vk), g(f.iaMa), g(f.vgk), g(f.paW)));
    const QString z = design::OhmText(f.zout);
    const bool prefixed = z.endsWith(QLatin1Char('k')) || z.endsWith(QLatin1Char('M'));
    Out(QStringLiteral("Small signal: gain %1  output impedance %2%3ohm\n").arg(g(f.gainSmall), z, prefixed ? QString() : QStringLiteral(" ")));
    Out(QStringLiteral("Headroom: %1 V peak out at %2 V peak in\n").arg(g(f.swingMax), g(f.vinMax)));
    Out(QStringLiteral("At %1 V peak: %2 V peak out, gain %3\n").arg(g(st.vinPeak), g(f.voutPeak), g(f.gain)));
    Out(QStringLiteral("HD2 %1 %  HD3 %2 %  HD4 %3 %  HD5 %4 %  THD %5 %\n")
            .arg(g(100 * f.hd[0], 3), g(100 * f.hd[1], 3), g(100 * f.hd[2], 3), g(100 * f.hd[3], 3), g(100 * f.thd, 3)));
    if (f.clipping)
      Out(QStringLiteral("The stage clips at this level: %1 V peak out asked, %2 V peak at most\n").arg(g(f.voutPeak), g(f.swingMax)));
    if (f.poutW) Out(QStringLiteral("Output power: %1 W\n").arg(g(*f.poutW)));
    if (law->gridCurrent())
      Out(QStringLiteral("Grid current: %1 mA peak, the grid's mean shifted %2 V\n").arg(g(f.igPeakMa, 3), g(f.gridShift, 3)));
    else if (f.gridPositive)
      Out(QStringLiteral("The grid goes %1 V positive at this level: grid current (not modelled)\n").arg(g(f.vgkMax, 3)));
  }
  return kDone;
}

} // namespace cli
