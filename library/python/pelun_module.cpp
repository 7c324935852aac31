// The Python module `pelun`: pelun::MaxSat for Python programs, in the
// manner of PySAT's RC2 (clauses as lists of non-zero ints, the model as a
// list of literals).
//
// A solve releases the GIL: other Python threads run while pelun searches.
// Everything else holds it; while one thread solves, every call of another
// thread on the same object raises RuntimeError instead of racing with it.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/pelun.hpp"

namespace py = pybind11;

namespace {

// A Python int as a weight: positive and below 2^64, or a ValueError.
uint64_t weightOf(const py::int_& weight) {
  if (weight <= py::int_(0))
    throw py::value_error("pelun: a weight must be a positive integer, not " + py::str(static_cast<py::handle>(weight)).cast<std::string>());
  if (weight > py::int_(std::numeric_limits<uint64_t>::max()))
    throw py::value_error("pelun: a weight must be below 2**64, not " + py::str(static_cast<py::handle>(weight)).cast<std::string>());
  return weight.cast<uint64_t>();
}

// A Cost (up to 128 bits) as a Python int.
py::int_ toPython(pelun::Cost cost) { return py::int_(py::str(pelun::toString(cost))); }

class PyMaxSat {
 public:
  PyMaxSat() : solver(std::make_unique<pelun::MaxSat>()) {}
  explicit PyMaxSat(pelun::MaxSat s) : solver(std::make_unique<pelun::MaxSat>(std::move(s))) {}

  static std::unique_ptr<PyMaxSat> fromFile(const std::string& path) {
    return std::make_unique<PyMaxSat>(pelun::MaxSat::fromFile(path));
  }

  void addHard(const std::vector<int32_t>& clause) { use().addHard(clause); }
  void addSoft(const std::vector<int32_t>& clause, const py::int_& weight) { use().addSoft(clause, weightOf(weight)); }
  void setSoftLiteral(int32_t literal, const py::int_& weight) {
    use().setSoftLiteral(literal, weight.equal(py::int_(0)) ? 0 : weightOf(weight));
  }

  pelun::MaxSat::Status solve(std::optional<double> timeLimit, std::optional<uint64_t> conflictLimit,
                              const std::vector<int32_t>& assumptions, bool final) {
    pelun::MaxSat& s = use();
    pelun::MaxSat::Limits limits;
    limits.final = final;
    if (timeLimit) {
      if (!(*timeLimit > 0)) throw py::value_error("pelun: time_limit must be a positive number of seconds");
      limits.seconds = *timeLimit;
    }
    if (conflictLimit) {
      if (*conflictLimit == 0) throw py::value_error("pelun: conflict_limit must be positive");
      limits.conflicts = *conflictLimit;
    }
    bool idle = false;
    if (!solving.compare_exchange_strong(idle, true))
      throw std::runtime_error("pelun: this solver is solving in another thread");
    struct Done {
      std::atomic<bool>& flag;
      ~Done() { flag = false; }
    } done{solving};
    py::gil_scoped_release release;
    return s.solve(assumptions, limits);
  }

  py::object cost() {
    const pelun::MaxSat& s = use();
    return hasModel(s) ? py::object(toPython(s.cost())) : py::none();
  }
  py::object lowerBound() {
    const pelun::MaxSat& s = use();
    return hasModel(s) ? py::object(toPython(s.lowerBound())) : py::none();
  }
  py::object model() {
    const pelun::MaxSat& s = use();
    return hasModel(s) ? py::cast(s.model()) : py::none();
  }
  int32_t value(int32_t literal) { return use().value(literal); }
  pelun::MaxSat::Status status() { return use().status(); }

  void release() {
    if (solving) throw std::runtime_error("pelun: cannot release a solver while it solves");
    solver.reset();
  }

 private:
  static bool hasModel(const pelun::MaxSat& s) {
    return s.status() == pelun::MaxSat::Status::Optimum || s.status() == pelun::MaxSat::Status::Satisfiable;
  }
  pelun::MaxSat& use() {
    if (solving) throw std::runtime_error("pelun: this solver is solving in another thread");
    if (!solver) throw std::runtime_error("pelun: this solver has been released");
    return *solver;
  }

  std::unique_ptr<pelun::MaxSat> solver;
  std::atomic<bool> solving{false};
};

}  // namespace

PYBIND11_MODULE(pelun, m) {
  m.doc() =
      "pelun, a weighted partial MaxSAT solver.\n\n"
      "Clauses are lists of non-zero ints (v: variable v true, -v: false). A solver keeps\n"
      "its hard clauses and what it has learnt between calls to solve().";

  py::enum_<pelun::MaxSat::Status>(m, "Status", "What solve() found.")
      .value("INTERRUPTED", pelun::MaxSat::Status::Interrupted, "a limit stopped the search before any model")
      .value("SATISFIABLE", pelun::MaxSat::Status::Satisfiable,
             "a limit stopped the search: model and cost are the best found, not proven optimal")
      .value("UNSATISFIABLE", pelun::MaxSat::Status::Unsatisfiable,
             "the hard clauses (with the call's assumptions) have no model")
      .value("OPTIMUM", pelun::MaxSat::Status::Optimum, "model is optimal");

  py::class_<PyMaxSat>(m, "MaxSAT", "An incremental weighted MaxSAT solver.")
      .def(py::init<>())
      .def_static("from_file", &PyMaxSat::fromFile, py::arg("path"),
                  "A solver holding the hard and soft clauses of a WCNF file (possibly compressed).")
      .def("add_hard", &PyMaxSat::addHard, py::arg("clause"), "Adds a hard clause, for every later call.")
      .def("add_soft", &PyMaxSat::addSoft, py::arg("clause"), py::arg("weight") = 1,
           "Adds a soft clause: cost `weight` (a positive int below 2**64) when none of its literals is true.")
      .def("set_soft_literal", &PyMaxSat::setSoftLiteral, py::arg("literal"), py::arg("weight"),
           "The objective pays `weight` when `literal` is true (as IPAMIR counts it); replaces an earlier\n"
           "weight of the literal, and 0 takes it out of the objective.")
      .def("solve", &PyMaxSat::solve, py::arg("time_limit") = py::none(), py::arg("conflict_limit") = py::none(),
           py::arg("assumptions") = std::vector<int32_t>(), py::arg("final") = false,
           "Finds a model of least cost of the hard clauses and the assumptions (for this call only),\n"
           "within time_limit seconds and conflict_limit conflicts if given; returns a Status.\n"
           "Other Python threads run meanwhile. final=True: the last call of this solver, with pelun's\n"
           "whole search as the program runs it (faster on many formulas); later calls raise RuntimeError.")
      .def_property_readonly("status", &PyMaxSat::status, "The last solve()'s answer.")
      .def_property_readonly("cost", &PyMaxSat::cost, "The model's cost, or None without a model.")
      .def_property_readonly("lower_bound", &PyMaxSat::lowerBound,
                             "A proven lower bound on the optimum of the last call, or None without a model.")
      .def_property_readonly("model", &PyMaxSat::model,
                             "The model as a list of literals, one per variable 1..n, or None.")
      .def("value", &PyMaxSat::value, py::arg("literal"),
           "The literal if true in the model, its negation if false, 0 for an unknown variable.")
      .def("release", &PyMaxSat::release, "Frees the solver now; later calls raise RuntimeError.");
}
