// The search behind `pelun --proof`: a core-guided search (OLL with
// totalizers, weights split between cores, stratified) whose every step
// is written to a pseudo-Boolean proof that VeriPB checks
// (certified_core_search.cpp explains what the proof holds).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/cost.hpp"
#include "engine/settings.hpp"
#include "engine/shared_control.hpp"
#include "engine/types.hpp"
#include "maxsat/core_boosted.hpp"

namespace pelun {

class ProofLog;

// An instance as the proof's checker reads the classic WCNF file: variables
// 1..variables, the hard clauses, and the soft clauses in file order with
// their weights (soft clause k's relaxation variable is variables + k + 1,
// counting k from 0).
struct CertifiedInstance {
  uint32_t variables = 0;
  std::vector<Clause> hard;
  std::vector<Clause> soft;
  std::vector<Weight> weights;
};

// Called with every better model (over the instance's variables and the
// search's, entries as in Model) and its cost, after its "o" line is in the
// proof.
using CertifiedObserver = std::function<void(const Model& model, Cost cost)>;

struct CertifiedResult {
  uint32_t status = kNoAnswer;  // kSatisfiable: `model` is optimal; kUnsatisfiable; kNoAnswer: stopped
  Model model;                  // the best model found (empty without one)
  Cost cost = 0;
  Cost lowerBound = 0;
  uint32_t cores = 0;
  uint32_t groups = 0;             // at-most-one groups
  uint32_t groupedLiterals = 0;    // their members
  uint32_t sweptCores = 0;         // cores the propagation sweep found
  uint64_t reextractions = 0;      // cores searched for again under shuffled assumptions
  uint64_t reextractionGains = 0;  // those smaller than the core they competed with
  uint64_t minimisedLiterals = 0;  // literals minimisation took out of cores
  uint32_t hardened = 0;           // objective literals fixed false by the bounds
  uint32_t localSearchModels = 0;  // better models that came from the local search
};

// Runs the search with one engine configured by `engine` (vivification is
// switched off whatever it says) and a local search after the first model
// as `local`'s localSearch* settings say, writing the proof to `proof`, which must
// be open with the instance's constraint count. `control` can stop it.
CertifiedResult certifiedCoreSearch(const CertifiedInstance& instance, const EngineSettings& engine,
                                    const CoreBoostedSettings& local, ProofLog& proof, SharedControl& control,
                                    const CertifiedObserver& observer, uint32_t verbosity);

}  // namespace pelun
