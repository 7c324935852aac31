// Instances that once made a program fail, found by fuzzing and by the
// differential campaign (tests/fuzz/). Each file's first line names the
// expected answer ("c expected: optimum N" or "c expected: unsatisfiable");
// every program must give it, and every printed model is checked against the
// file as tests/support/wcnf_text.hpp reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/process.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/wcnf_text.hpp"

namespace pelun::test {
namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, which then fails the prefix check in the test below instead of being skipped.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Regression, EveryFixtureGetsItsExpectedAnswerFromEveryProgram) {
  std::vector<std::filesystem::path> fixtures;
  for (const auto& entry : std::filesystem::directory_iterator(PELUN_REGRESSION_DIR))
    if (entry.path().extension() == ".wcnf") fixtures.push_back(entry.path());
  // Directory iteration order is unspecified, so sorting keeps the order of runs and of failure
  // messages the same on each machine.
  std::sort(fixtures.begin(), fixtures.end());
  // Without this check a wrong or empty directory would let the test pass with nothing run.
  ASSERT_FALSE(fixtures.empty());
  for (const auto& path : fixtures) {
    const std::string text = readFile(path);
    const std::string firstLine = text.substr(0, text.find('\n'));
    const std::string prefix = "c expected: ";
    // rfind with position 0 matches only at the start of the line, so this is a starts-with test.
    // A failed ASSERT ends the whole test, so later fixtures do not run.
    ASSERT_EQ(firstLine.rfind(prefix, 0), 0u) << path << " does not start with '" << prefix << "'";
    const std::string expected = firstLine.substr(prefix.size());
    const WcnfText clauses = parseWcnfText(text);
    for (const std::string program : {PELUN_SEQ1, PELUN_SEQ2, PELUN}) {
      SCOPED_TRACE(path.filename().string() + " with " + program);
      const ProcessResult r = runProcess(program, {path.string()});
      const std::vector<std::string> out = lines(r.out);
      if (expected == "unsatisfiable") {
        EXPECT_EQ(r.status, 20);
        EXPECT_NE(std::find(out.begin(), out.end(), "s UNSATISFIABLE"), out.end()) << r.out;
        continue;
      }
      ASSERT_EQ(expected.rfind("optimum ", 0), 0u) << expected;
      // "optimum " has 8 characters, so "optimum 7" leaves "7". It stays text because it is
      // compared with printed lines.
      const std::string optimum = expected.substr(8);
      ASSERT_EQ(r.status, 10) << r.out;
      // Guards the indexing from the end below: the last four lines must be the verification, the
      // cost, the status and the model, in that order.
      ASSERT_GE(out.size(), 4u);
      EXPECT_EQ(out[out.size() - 4], "c verified: hard clauses satisfied, cost " + optimum);
      EXPECT_EQ(out[out.size() - 3], "o " + optimum);
      EXPECT_EQ(out[out.size() - 2], "s OPTIMUM FOUND");
      const std::string& v = out.back();
      ASSERT_EQ(v.rfind("v ", 0), 0u) << v;
      Model model;
      std::istringstream literals(v.substr(2));
      for (int x; literals >> x;) {
        const uint32_t variable = uint32_t(std::abs(x));
        // The model grows to the largest variable seen. A variable that the line skips keeps 0,
        // which means no value.
        if (model.size() <= variable) model.resize(variable + 1, 0);
        model[variable] = toLiteral(x);
      }
      for (const auto& c : clauses.hard) EXPECT_TRUE(satisfiedBy(model, c)) << "a hard clause is violated";
      // The cost is counted again from the file's own weights, so the program's printed claim is
      // not taken on its word: with soft weights 3 and 5 and only the second clause violated, it
      // is 5.
      uint64_t cost = 0;
      for (size_t i = 0; i < clauses.soft.size(); ++i)
        cost += satisfiedBy(model, clauses.soft[i]) ? 0 : clauses.softWeights[i];
      EXPECT_EQ(std::to_string(cost), optimum);
    }
  }
}

}  // namespace
}  // namespace pelun::test
