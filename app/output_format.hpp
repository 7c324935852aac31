// The two ways a result is reported.
//
// Classic, the fixed programs' and pelun's default: exit status 10 for an
// optimum, 20 for unsatisfiable hard clauses, 0 for everything else, and
// the model as a list of literals ("v -1 2 -3 ").
//
// Mse, the rules of the MaxSAT Evaluations since 2024: 30 for an optimum,
// 20 for unsatisfiable hard clauses, 10 for a model whose optimality was not
// proven (the run was interrupted or reached its time limit), 0 for no
// answer; the model is one character per variable 1..n, '1' for true and
// '0' for false or no value ("v 010").
#pragma once

namespace pelun {

enum class OutputFormat { Classic, Mse };

enum class Verdict { Optimum, Unsatisfiable, Satisfiable, Unknown };

constexpr int exitStatus(OutputFormat format, Verdict verdict) {
  switch (verdict) {
    case Verdict::Optimum:
      return format == OutputFormat::Mse ? 30 : 10;
    case Verdict::Unsatisfiable:
      return 20;
    case Verdict::Satisfiable:
      return format == OutputFormat::Mse ? 10 : 0;
    case Verdict::Unknown:
      break;
  }
  return 0;
}

}  // namespace pelun
