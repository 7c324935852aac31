// The certified search's state, shared by the files of its techniques:
// certified_core_search.cpp (the loop, totalizers, relaxation, models,
// hardening and the proof's sums), certified_core_extraction.cpp (cores
// made smaller, found by propagation or again under shuffled assumptions)
// and certified_at_most_one.cpp (groups of objective
// literals of which at most one can be false). Only those files include it.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "engine/engine.hpp"
#include "maxsat/certified_core_search.hpp"

namespace pelun {

// A totalizer node: `outputs[j-1]` is the literal "at least j of the
// leaves hold"; a leaf is its own one output. `atLeast[j-1]` numbers the
// first definition of that output (0 for a leaf, and for a root's output 1,
// which the core itself stands for).
struct TotalizerNode {
  std::vector<Literal> leaves;
  std::vector<Literal> outputs;
  std::vector<uint64_t> atLeast;
  std::vector<uint64_t> atMost;  // the second definitions, likewise
  int32_t left = -1, right = -1;  // children, -1 for a leaf
  bool root = false;
  // An at-most-one group's literal (certified_at_most_one.cpp): the leaves
  // are the group's members, and of the outputs only the last one, "all of
  // them hold", is defined (the others are 0).
  bool group = false;
};

class CertifiedSearch {
 public:
  CertifiedSearch(const CertifiedInstance& instance, const EngineSettings& settings, const CoreBoostedSettings& local,
                  ProofLog& proof, SharedControl& control, const CertifiedObserver& observer, uint32_t verbosity)
      : instance(instance), local(local), proof(proof), observer(observer), verbosity(verbosity), control(control),
        engine(0, &control) {
    engine.settings = settings;
    engine.settings.vivifyInterval = 0;
    engine.proof = &proof;
  }

  CertifiedResult run();

 private:
  bool load();
  uint32_t newVariable();
  void addClause(Clause clause);
  int32_t makeNode(const std::vector<Literal>& leaves, size_t from, size_t to, bool root);
  void extend(int32_t node, size_t upTo);
  void deriveClause(uint64_t atMost, const TotalizerNode& a, size_t i, const TotalizerNode& b, size_t k);
  void nextOutput(size_t core);
  // Every totalizer whose last output is among `literals` counts one further.
  void advanceCountersOf(const std::vector<Literal>& literals);
  uint32_t search(const std::vector<Literal>& assumptions, uint64_t budget);
  bool closed() const { return !result.model.empty() && result.cost == lowerBound; }
  void minimiseByPropagation(std::vector<Literal>& core);
  void minimiseCore(std::vector<Literal>& core, uint64_t findingWork);
  void dropLiterals(std::vector<Literal>& core, uint64_t budget, const std::function<bool()>& exhausted);
  void reextractCore(std::vector<Literal>& core, const std::vector<Literal>& assumptions, uint64_t findingWork);
  bool sweep(const std::vector<Literal>& assumptions, std::vector<std::vector<Literal>>& found);
  void findAtMostOneGroups();
  bool takeGroup(const std::vector<Literal>& group);
  void relaxCore(const std::vector<Literal>& core);
  // How a step left the search: open, the bounds closed, or every better
  // model refuted.
  enum class Outcome { Open, Closed, Refuted };
  Weight stratumFloor(Weight top) const;
  Outcome takeCore(const std::vector<Literal>& core);
  bool takeModel(const Model& model);
  void improveByLocalSearch();
  void harden();
  void beginBoundAndCores();
  void proveOptimum();
  void proveUnsatisfiable();

  const CertifiedInstance& instance;
  const CoreBoostedSettings& local;
  ProofLog& proof;
  const CertifiedObserver& observer;
  uint32_t verbosity;
  SharedControl& control;
  SearchEngine engine;

  uint32_t variables = 0;             // the largest variable in use
  std::vector<Weight> remaining;      // per variable: its objective literal's remaining weight
  std::vector<uint8_t> hardened;      // per variable: its objective literal is fixed false
  std::vector<TotalizerNode> nodes;   // in order of definition: children before parents
  struct CoreRecord {
    Weight weight;
    uint64_t reformulation;  // the number of P_K
    int32_t root;            // its totalizer, -1 for a core of one literal
    size_t outputs;          // K: the root's outputs o_2..o_K are defined
  };
  std::vector<CoreRecord> cores;
  // Per variable: the core whose last root output it is, or -1.
  std::vector<int32_t> lastOutputOf;
  Cost lowerBound = 0;
  CertifiedResult result;
  uint64_t bestBound = 0;  // the number of the last objective bound
  Model scratch;
  std::mt19937 shuffler{34};
  std::vector<uint8_t> sweepSkip;  // per variable: in a core this sweep found
  // The engine's root level when the groups were last looked for: they are
  // looked for again once new units may have made new exclusions.
  uint32_t groupsRootSize = 0;
  uint64_t groupWorkUsed = 0;
};

}  // namespace pelun
