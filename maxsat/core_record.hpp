// What a core-boosted search proved about the hard clauses, kept so that a
// later search on the same hard clauses (or more of them) takes it again
// without a SAT call (core_replay.cpp).
//
// A core is a set of objective literals that the hard clauses refute all
// together; a group is a set of them of which the hard clauses allow at
// most one. Neither depends on the weights, and adding hard clauses keeps
// both, so a later search may take every recorded core whose members are
// all objective literals of its own, with its own weights. The members are
// kept in symbolic terms: a soft literal (the same literal in the later
// search's list of soft literals), or the objective literal that an
// earlier step of the record created (its counter's "at most k - 1", or
// its group's literal). A step whose members do not all map is skipped,
// and with it every step that uses what it would have created.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cost.hpp"
#include "engine/types.hpp"
#include "maxsat/totalizer.hpp"

namespace pelun {

struct CoreRecord {
  struct Member {
    enum Kind : uint8_t { Soft, CounterOutput, Group } kind = Soft;
    Literal literal = 0;  // Soft: the soft literal
    uint32_t step = 0;    // CounterOutput, Group: the step that made it
    uint32_t output = 0;  // CounterOutput: "at most output - 1" of that step's counter
  };
  struct Step {
    enum Kind : uint8_t { Core, Group } kind = Core;
    std::vector<Member> members;
    // The counter a core of two or more members was relaxed with, and a
    // group's literal ("no member holds" false), as they exist in the engine
    // the record was made in. A later search on that same engine reuses
    // them (their clauses are in it already); whoever moves the record to
    // another engine clears them (null, 0) and the search builds them anew.
    std::shared_ptr<Totalizer> counter;
    Literal groupLiteral = 0;
  };
  std::vector<Step> steps;
  // Set by a search that recorded into this object: it got to the point
  // where earlier steps are taken again (a search that ended before, with
  // the hard clauses refuted or a first model of cost 0, leaves it false,
  // and its caller had better keep the older record).
  bool complete = false;
  // The lower bound the search had right after taking the earlier steps.
  Cost replayedLowerBound = 0;
  uint32_t replayedSteps = 0;
  uint32_t skippedSteps = 0;

  // The engine's variables renumbered (a rebuilt engine): the soft literals
  // follow `map`, counters and groups are dropped to be built anew.
  template <typename Map>
  void moveToAnotherEngine(Map map) {
    for (Step& s : steps) {
      s.counter.reset();
      s.groupLiteral = 0;
      for (Member& m : s.members)
        if (m.kind == Member::Soft) m.literal = map(m.literal);
    }
  }
};

}  // namespace pelun
