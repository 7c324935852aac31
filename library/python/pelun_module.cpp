// The extension module `pelun._pelun`, which the package `pelun`
// (library/python/pelun/) re-exports: pelun::MaxSat for Python programs, in
// the manner of PySAT's RC2 (clauses as lists of non-zero ints, the model as a
// list of literals, optimal models enumerated one after another).
//
// A solve releases the GIL: other Python threads run while pelun searches.
// Everything else holds it; while one thread solves, every call of another
// thread on the same object raises RuntimeError instead of racing with it.
//
// Signals. Python runs its signal handlers (KeyboardInterrupt for Ctrl-C)
// only on the main thread, between bytecodes or in PyErr_CheckSignals. A
// solve called there therefore runs the search on a thread of its own and
// waits for it, waking every few milliseconds to let pending handlers run;
// once one raises, the search is told to stop (through the library's
// terminate callback), the call waits for it to end, and the exception
// propagates. The search stops as a limit would stop it: the object keeps
// the best model found so far (status SATISFIABLE) or none (INTERRUPTED), and
// the next solve starts as after any other call.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "library/pelun.hpp"

namespace py = pybind11;

namespace {

using Status = pelun::MaxSat::Status;

// How often a waiting solve lets Python's signal handlers run: well below
// what a person at a terminal notices, and rare enough to cost nothing.
constexpr auto kSignalPollInterval = std::chrono::milliseconds(10);

std::string text(py::handle object) { return py::str(object).cast<std::string>(); }

// A Python int as a weight: positive and below 2^64, or a ValueError.
uint64_t weightOf(const py::int_& weight) {
  if (weight <= py::int_(0))
    throw py::value_error("pelun: a weight must be a positive integer, not " + text(weight));
  if (weight > py::int_(std::numeric_limits<uint64_t>::max()))
    throw py::value_error("pelun: a weight must be below 2**64, not " + text(weight));
  return weight.cast<uint64_t>();
}

// A Cost (up to 128 bits) as a Python int.
py::int_ toPython(pelun::Cost cost) { return py::int_(py::str(pelun::toString(cost))); }

bool onMainThread() {
  py::module_ threading = py::module_::import("threading");
  return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// Runs solver.solve(assumptions, limits) with the GIL released and, on the
// main thread, Python's signal handlers running meanwhile (see above).
// `ran` is set once the search has run (there is an answer to read), whether
// or not a handler raised.
Status solveWithSignals(pelun::MaxSat& solver, const std::vector<int32_t>& assumptions, pelun::MaxSat::Limits limits,
                        bool& ran) {
  if (!onMainThread()) {
    // No signal handler runs on this thread: nothing to wait for.
    py::gil_scoped_release release;
    const Status status = solver.solve(assumptions, limits);
    ran = true;
    return status;
  }
  std::atomic<bool> stop{false};
  limits.terminate = [&stop] { return stop.load(); };
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  Status status = Status::Interrupted;
  std::exception_ptr failure;
  std::optional<py::error_already_set> raised;
  {
    py::gil_scoped_release release;
    std::thread search([&] {
      try {
        status = solver.solve(assumptions, limits);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      finished.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, kSignalPollInterval, [&] { return done; })) {
      if (raised) continue;  // already stopping: only wait
      lock.unlock();
      {
        py::gil_scoped_acquire acquire;
        if (PyErr_CheckSignals() != 0) {
          raised.emplace();  // takes the handler's exception
          stop = true;
        }
      }
      lock.lock();
    }
    lock.unlock();
    search.join();
  }
  if (!failure) ran = true;
  if (raised) throw std::move(*raised);
  if (failure) std::rethrow_exception(failure);
  return status;
}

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

  Status solve(std::optional<double> timeLimit, std::optional<uint64_t> conflictLimit,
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
    return solveWithSignals(s, assumptions, limits, solved);
  }

  py::object cost() {
    const pelun::MaxSat& s = answered("cost");
    return hasModel(s) ? py::object(toPython(s.cost())) : py::none();
  }
  py::object lowerBound() {
    const pelun::MaxSat& s = answered("lower_bound");
    return hasModel(s) ? py::object(toPython(s.lowerBound())) : py::none();
  }
  py::object model() {
    const pelun::MaxSat& s = answered("model");
    return hasModel(s) ? py::cast(s.model()) : py::none();
  }
  int32_t value(int32_t literal) { return answered("value()").value(literal); }
  Status status() { return answered("status").status(); }

  // The clause that no model equal to the current one on every variable
  // the formula mentions satisfies (empty when it mentions none).
  std::vector<int32_t> blockingClause() {
    const pelun::MaxSat& s = use();
    std::vector<int32_t> clause;
    for (int32_t v = 1; v <= s.maxVariable(); ++v) {
      const int32_t value = s.value(v);
      if (value != 0) clause.push_back(-value);
    }
    return clause;
  }

  void release() {
    if (solving) throw std::runtime_error("pelun: cannot release a solver while it solves");
    solver.reset();
  }

 private:
  static bool hasModel(const pelun::MaxSat& s) {
    return s.status() == Status::Optimum || s.status() == Status::Satisfiable;
  }
  pelun::MaxSat& use() {
    if (solving) throw std::runtime_error("pelun: this solver is solving in another thread");
    if (!solver) throw std::runtime_error("pelun: this solver has been released");
    return *solver;
  }
  // The solver, for reading an answer: there must have been a call.
  pelun::MaxSat& answered(const char* what) {
    pelun::MaxSat& s = use();
    if (!solved) throw std::runtime_error(std::string("pelun: no ") + what + " to read: solve() has not run yet");
    return s;
  }

  std::unique_ptr<pelun::MaxSat> solver;
  std::atomic<bool> solving{false};
  bool solved = false;  // a search has run, so there is an answer to read
};

// MaxSAT.enumerate(): every optimal model once. Each step solves (with the
// cores kept from the earlier calls), stops when there is no model or its
// cost is not the first one's, and otherwise adds the clause that blocks the
// model over the formula's variables before handing it out.
class OptimalModels {
 public:
  OptimalModels(py::object owner, std::optional<int64_t> limit) : owner(std::move(owner)) {
    if (limit && *limit < 0) throw py::value_error("pelun: limit must be None or a non-negative int");
    if (limit) remaining = uint64_t(*limit);
  }

  py::tuple next() {
    if (finished || (remaining && *remaining == 0)) {
      finished = true;
      throw py::stop_iteration();
    }
    PyMaxSat& solver = owner.cast<PyMaxSat&>();
    if (solver.solve(std::nullopt, std::nullopt, {}, false) != Status::Optimum) {
      finished = true;
      throw py::stop_iteration();
    }
    py::object cost = solver.cost();
    if (first && !first->equal(cost)) {
      finished = true;
      throw py::stop_iteration();
    }
    first = cost;
    py::object model = solver.model();
    solver.addHard(solver.blockingClause());
    if (remaining) --*remaining;
    return py::make_tuple(model, cost);
  }

 private:
  py::object owner;  // the PyMaxSat, kept alive while the iterator lives
  std::optional<uint64_t> remaining;
  std::optional<py::object> first;  // the optimum's cost
  bool finished = false;
};

// The types show as pelun.MaxSAT and pelun.Status, where users find them
// (and in the signatures of the docstrings that follow).
template <typename Type>
Type& publicModule(Type& type) {
  type.attr("__module__") = "pelun";
  return type;
}

}  // namespace

PYBIND11_MODULE(_pelun, m) {
  m.doc() = "The compiled part of the package pelun; use it through `import pelun`.";
  m.attr("__version__") = PELUN_VERSION;

  py::enum_<Status> status(m, "Status", "What solve() found.");
  publicModule(status)
      .value("INTERRUPTED", Status::Interrupted, "a limit stopped the search before any model")
      .value("SATISFIABLE", Status::Satisfiable,
             "a limit stopped the search: model and cost are the best found, not proven optimal")
      .value("UNSATISFIABLE", Status::Unsatisfiable, "the hard clauses (with the call's assumptions) have no model")
      .value("OPTIMUM", Status::Optimum, "model is optimal");

  py::class_<OptimalModels> models(m, "OptimalModels",
                                   "Iterator over (model, cost) pairs, as MaxSAT.enumerate() returns it.");
  publicModule(models)
      .def("__iter__", [](py::object self) { return self; }, "The iterator itself.")
      .def("__next__", &OptimalModels::next,
           "Solves for the next optimal model, blocks it and returns (model, cost); StopIteration when\n"
           "there is none.");

  py::class_<PyMaxSat> maxsat(m, "MaxSAT",
                              "An incremental weighted MaxSAT solver: hard clauses, soft clauses with weights,\n"
                              "and solve() calls that keep what they learnt for the next ones.");
  publicModule(maxsat)
      .def(py::init<>(), "An empty solver: no clauses, every model costs 0.")
      .def_static("from_file", &PyMaxSat::fromFile, py::arg("path"),
                  "A solver holding the hard and soft clauses of a WCNF file (either dialect, possibly\n"
                  "compressed). RuntimeError when the file cannot be read or is malformed.")
      .def("add_hard", &PyMaxSat::addHard, py::arg("clause"),
           "Adds a hard clause (a list of non-zero ints), for every later call. ValueError for a literal 0.")
      .def("add_soft", &PyMaxSat::addSoft, py::arg("clause"), py::arg("weight") = 1,
           "Adds a soft clause: cost `weight` (a positive int below 2**64) when none of its literals is true.\n"
           "ValueError for a literal 0 or a weight out of range.")
      .def("set_soft_literal", &PyMaxSat::setSoftLiteral, py::arg("literal"), py::arg("weight"),
           "The objective pays `weight` when `literal` is true (as IPAMIR counts it); replaces an earlier\n"
           "weight of the literal, and 0 takes it out of the objective.")
      .def("solve", &PyMaxSat::solve, py::arg("time_limit") = py::none(), py::arg("conflict_limit") = py::none(),
           py::arg("assumptions") = std::vector<int32_t>(), py::arg("final") = false,
           "Finds a model of least cost of the hard clauses and the assumptions (for this call only),\n"
           "within time_limit seconds and conflict_limit conflicts if given; returns a Status.\n"
           "Other Python threads run meanwhile. Ctrl-C (or any exception a signal handler raises)\n"
           "stops the search within a fraction of a second and raises KeyboardInterrupt (that\n"
           "exception); the solver keeps the best model found so far and stays usable.\n"
           "final=True: the last call of this solver, with pelun's whole search as the program runs it\n"
           "(faster on many formulas); later calls raise RuntimeError.")
      .def("enumerate",
           [](PyMaxSat& self, std::optional<int64_t> limit) {
             // The Python object that holds `self`, which the iterator keeps alive.
             return OptimalModels(py::cast(&self, py::return_value_policy::reference), limit);
           },
           py::arg("limit") = py::none(),
           "Iterates over the optimal models, each once, as (model, cost) pairs, at most `limit` of them.\n"
           "Each step is a solve() that takes over the cores of the earlier ones; the iteration ends\n"
           "when the optimum cost rises or no model is left. Models differ on the variables the solver\n"
           "was given (the model lists any other variable as false). Each model is blocked by a hard\n"
           "clause over those variables, which the solver keeps afterwards, as PySAT's RC2 does.")
      .def_property_readonly("status", &PyMaxSat::status,
                             "The last solve()'s answer. RuntimeError before the first solve().")
      .def_property_readonly("cost", &PyMaxSat::cost,
                             "The model's cost, or None without a model. RuntimeError before the first solve().")
      .def_property_readonly("lower_bound", &PyMaxSat::lowerBound,
                             "A proven lower bound on the optimum of the last call, or None without a model.\n"
                             "RuntimeError before the first solve().")
      .def_property_readonly("model", &PyMaxSat::model,
                             "The model as a list of literals, one per variable 1..n (false for variables never\n"
                             "given), or None without a model. RuntimeError before the first solve().")
      .def("value", &PyMaxSat::value, py::arg("literal"),
           "The literal if true in the model, its negation if false, 0 for a variable never given or\n"
           "without a model. RuntimeError before the first solve().")
      .def("release", &PyMaxSat::release, "Frees the solver now; later calls raise RuntimeError.");
}
