/*
 * Turns a model or a failed read into text that ends in a newline; a model is indexed by variable,
 * and variables beyond its end count as having no value.
 */
#include "app/answer_lines.hpp"

namespace pelun {

std::string modelLine(const Model& model, uint32_t variables, OutputFormat format) {
  std::string line = "v ";
  if (format == OutputFormat::Mse) {
    line.reserve(3 + size_t(variables));
    for (uint32_t i = 1; i <= variables; ++i) line += i < model.size() && model[i] == positive(i) ? '1' : '0';
    line += '\n';
    return line;
  }
  line.reserve(2 + size_t(variables) * 8);
  for (uint32_t i = 1; i <= variables && i < model.size(); ++i) {
    // An entry is the true literal itself, the variable doubled plus one when negated: 7 prints as
    // "-3 ", 6 as "3 ", and 0 means no value.
    const uint32_t entry = model[i];
    if (entry == 0) continue;
    if (entry & 1u) line += '-';
    line += std::to_string(entry >> 1);
    line += ' ';
  }
  line += '\n';
  return line;
}

std::string readErrorLines(const std::string& path, const ReadDiagnostics& diagnostics) {
  if (diagnostics.status == ReadDiagnostics::CannotOpen)
    return "c error: " + path + ": cannot open: " + diagnostics.message + "\ns UNKNOWN\n";
  const std::string where = diagnostics.line == 0 ? path : path + ":" + std::to_string(diagnostics.line);
  return "c error: " + where + ": " + diagnostics.message + "\ns UNKNOWN\n";
}

}  // namespace pelun
