/*
 * Expands the two setting lists of the header into row tables and does all access by name through
 * them. A row joins a setting's printable description with two accessors, which carry every field
 * type through double. "NAME=VALUE" text is split and parsed, then takes the same path as a
 * numeric assignment: find the row, check the value, store it. The list and help functions read
 * the descriptions of the same rows.
 */
#include "engine/settings.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace pelun {

namespace {

// The enum and uint8_t are tested first because neither is floating point, so both would otherwise
// end as "integer".
template <typename T>
constexpr const char* typeName() {
  if constexpr (std::is_same_v<T, Polarity>)
    return "polarity";
  else if constexpr (std::is_same_v<T, uint8_t>)
    return "flag";
  else if constexpr (std::is_floating_point_v<T>)
    return "real";
  else
    return "integer";
}

// Integers survive the trip through double because the largest integer maximum, 1e15, is below
// 2^53.
template <typename T>
double asDouble(T value) {
  if constexpr (std::is_enum_v<T>)
    return double(std::underlying_type_t<T>(value));
  else
    return double(value);
}

// The conversion truncates and is undefined for a value T cannot hold, so assignRow checks
// wholeness and range first.
template <typename T>
T fromDouble(double value) {
  if constexpr (std::is_enum_v<T>)
    return T(std::underlying_type_t<T>(value));
  else
    return T(value);
}

// A row with its field's accessors: the table of settingTable() plus what
// reads and writes the field.
template <typename Struct>
struct Row {
  SettingInfo info;
  // True for flags and polarities too, so 0.5 is refused for them as well.
  bool integral;
  double (*get)(const Struct&);
  void (*set)(Struct&, double);
};

// Adjacent literals merge, so prefix and name give "simplifier.verbosity". The lambdas capture
// nothing, which lets them convert to plain function pointers.
#define PELUN_SETTING_ROW(Struct, prefix, type, name, value, minimum, maximum, help)                           \
  Row<Struct>{{prefix #name, typeName<type>(), asDouble<type>(value), double(minimum), double(maximum), help}, \
              !std::is_floating_point_v<type>,                                                                 \
              [](const Struct& s) { return asDouble<type>(s.name); },                                          \
              [](Struct& s, double v) { s.name = fromDouble<type>(v); }},
#define PELUN_ENGINE_ROW(...) PELUN_SETTING_ROW(EngineSettings, "", __VA_ARGS__)
#define PELUN_SIMPLIFIER_ROW(...) PELUN_SETTING_ROW(SimplifierSettings, "simplifier.", __VA_ARGS__)

// Both tables are filled during static initialisation, so static initialisers in other source
// files must not rely on them.
const std::vector<Row<EngineSettings>> kEngineRows = {PELUN_ENGINE_SETTINGS(PELUN_ENGINE_ROW)};
const std::vector<Row<SimplifierSettings>> kSimplifierRows = {PELUN_SIMPLIFIER_SETTINGS(PELUN_SIMPLIFIER_ROW)};

#undef PELUN_ENGINE_ROW
#undef PELUN_SIMPLIFIER_ROW
#undef PELUN_SETTING_ROW

template <typename Struct>
const Row<Struct>* findRow(const std::vector<Row<Struct>>& rows, std::string_view name) {
  for (const Row<Struct>& r : rows)
    if (name == r.info.name) return &r;
  return nullptr;
}

// The field is written only after all checks pass. For restartUnitExponent, 8.5 is not whole and
// 31 is outside [0, 30]; infinity equals its own floor and is stopped by the range check.
template <typename Struct>
std::string assignRow(const Row<Struct>& r, Struct& s, double value) {
  const std::string name = r.info.name;
  // NaN compares false with both bounds, so the range check alone would let it through.
  if (std::isnan(value)) return "setting " + name + ": not a number";
  if (r.integral && value != std::floor(value))
    return "setting " + name + ": " + formatSettingValue(value) + " is not a whole number";
  if (value < r.info.minimum || value > r.info.maximum)
    return "setting " + name + ": " + formatSettingValue(value) + " is out of range [" +
           formatSettingValue(r.info.minimum) + ", " + formatSettingValue(r.info.maximum) + "]";
  r.set(s, value);
  return {};
}

std::string unknown(std::string_view name) {
  return "unknown setting '" + std::string(name) + "' (pelun_sat --help-settings lists them)";
}

}  // namespace

const std::vector<SettingInfo>& settingTable() {
  // Built once, on the first call, engine rows before Simplifier rows.
  static const std::vector<SettingInfo> table = [] {
    std::vector<SettingInfo> t;
    for (const auto& r : kEngineRows) t.push_back(r.info);
    for (const auto& r : kSimplifierRows) t.push_back(r.info);
    return t;
  }();
  return table;
}

std::string assignSetting(EngineSettings& s, std::string_view name, double value) {
  const Row<EngineSettings>* r = findRow(kEngineRows, name);
  return r == nullptr ? unknown(name) : assignRow(*r, s, value);
}

// A name without a Simplifier row falls through to the engine overload, which also words the
// unknown-name error.
std::string assignSetting(Settings& s, std::string_view name, double value) {
  if (const Row<SimplifierSettings>* r = findRow(kSimplifierRows, name)) return assignRow(*r, s.simplifier, value);
  return assignSetting(s.engine, name, value);
}

std::string assignSetting(Settings& s, std::string_view assignment) {
  const size_t eq = assignment.find('=');
  if (eq == std::string_view::npos) {
    std::string problem(1, '\'');
    problem.append(assignment);
    return problem.append("' is not NAME=VALUE");
  }
  const std::string name(assignment.substr(0, eq));
  const std::string text(assignment.substr(eq + 1));
  char* end = nullptr;
  // For empty text strtod would stop at the terminator and look like a successful 0, so that case
  // is kept apart.
  const double value = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != '\0') {
    Settings probe;  // an unknown name is the first thing to say
    double ignored;
    if (!settingValue(probe, name, ignored)) return unknown(name);
    return "setting " + name + ": '" + text + "' is not a number";
  }
  return assignSetting(s, name, value);
}

// Leaves `value` untouched when the name is unknown.
bool settingValue(const Settings& s, std::string_view name, double& value) {
  if (const Row<SimplifierSettings>* r = findRow(kSimplifierRows, name)) {
    value = r->get(s.simplifier);
    return true;
  }
  if (const Row<EngineSettings>* r = findRow(kEngineRows, name)) {
    value = r->get(s.engine);
    return true;
  }
  return false;
}

std::string formatSettingValue(double value) {
  char text[64];
  // Whole numbers avoid exponents: 1e15 prints as 1000000000000000, where %.15g would give 1e+15.
  if (value == std::floor(value) && std::fabs(value) < 1e18) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  // The shortest of 15 and 17 digits that reads back as the same double.
  std::snprintf(text, sizeof text, "%.15g", value);
  // 1.05 reads back from 15 digits, but 1.0 / 0.95 does not and needs 17.
  if (std::strtod(text, nullptr) != value) std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string settingsHelp() {
  std::string text;
  for (const SettingInfo& i : settingTable()) {
    char line[128];
    // Only the padded columns go through the fixed buffer; the help text is appended to the
    // string, so its length is not limited.
    std::snprintf(line, sizeof line, "%-34s %-8s %-20s ", i.name, i.type, formatSettingValue(i.defaultValue).c_str());
    text += line;
    text += '[';
    text += formatSettingValue(i.minimum);
    text += ", ";
    text += formatSettingValue(i.maximum);
    text += "] ";
    text += i.help;
    text += '\n';
  }
  return text;
}

}  // namespace pelun
