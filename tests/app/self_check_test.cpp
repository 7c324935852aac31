// The self-check as pelun runs it (the weighted reading): which violated
// clauses are hard failures and which weigh in the cost, in every dialect,
// with weight-0 clauses that span lines and costs past 2^64; and the same
// file read as the fixed programs read it.
#include "app/self_check.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

// Variables 1..n from a string of '1' and '0'.
Model modelOf(const std::string& bits) {
  Model model(bits.size() + 1, 0);
  for (uint32_t v = 1; v <= bits.size(); ++v) model[v] = bits[v - 1] == '1' ? positive(v) : negative(v);
  return model;
}

Cost parseCost(const std::string& digits) {
  Cost value = 0;
  for (char c : digits) value = value * 10 + Cost(c - '0');
  return value;
}

struct CheckCase {
  const char* name;
  std::string text;
  std::string model;    // values of variables 1..n
  std::string claimed;  // the cost about to be printed
  SelfCheckResult::Status status;
  std::string message;  // the whole message of a failure
  std::string cost;     // what the check counted (Verified, or a failure of the cost)
};

const std::vector<CheckCase>& weightedCases() {
  using S = SelfCheckResult;
  static const std::vector<CheckCase> cases = {
      // p wcnf 2 3 10: weight 10 and 11 hard, 9 soft.
      {"top weight: one below it is soft", "p wcnf 2 3 10\n10 1 2 0\n9 -1 0\n11 -2 0\n", "10", "9", S::Verified, "",
       "9"},
      {"top weight: one above it is hard", "p wcnf 2 3 10\n10 1 2 0\n9 -1 0\n11 -2 0\n", "11", "20", S::Failed,
       "hard clause on line 4 is not satisfied by the model", ""},
      {"top weight: equal to it is hard", "p wcnf 2 3 10\n10 1 2 0\n9 -1 0\n11 -2 0\n", "00", "0", S::Failed,
       "hard clause on line 2 is not satisfied by the model", ""},
      {"top weight: a wrong cost", "p wcnf 2 3 10\n10 1 2 0\n9 -1 0\n11 -2 0\n", "10", "8", S::Failed,
       "the model's violated soft clauses weigh 9, not 8", "9"},
      {"no top weight: every clause soft", "p wcnf 2 2\n100 1 0\n7 -1 0\n", "1", "7", S::Verified, "", "7"},
      {"no top weight: a heavy clause violated", "p wcnf 2 2\n100 1 0\n7 -1 0\n", "0", "100", S::Verified, "",
       "100"},
      {"no top weight: a wrong cost", "p wcnf 2 2\n100 1 0\n7 -1 0\n", "1", "100", S::Failed,
       "the model's violated soft clauses weigh 7, not 100", "7"},
      // p cnf: the first number is a literal, every clause soft with weight 1.
      {"p cnf: every clause soft", "p cnf 2 3\n1 2 0\n-1 0\n-2 0\n", "10", "1", S::Verified, "", "1"},
      {"p cnf: a first literal that would be a weight", "p cnf 2 2\n2 1 0\n-1 -2 0\n", "00", "1", S::Verified, "",
       "1"},
      {"p cnf: nothing is hard", "p cnf 1 2\n1 0\n-1 0\n", "1", "1", S::Verified, "", "1"},
      // A weight-0 clause is dropped, even across lines: its second line is
      // not a clause of weight 2.
      {"weight 0 across lines", "p wcnf 3 3 10\n0 1\n2 0\n3 -1 0\n10 3 0\n", "001", "0", S::Verified, "", "0"},
      {"weight 0 across lines, headerless", "h 3 0\n0 -1\n2 0\n3 -1 0\n", "101", "3", S::Verified, "", "3"},
      {"a lone 0 line, then a clause of weight 1", "p wcnf 2 2 10\n0\n1 2 0\n", "00", "1", S::Verified, "", "1"},
      // Costs in 128 bits.
      {"a cost past 2^64",
       "18446744073709551615 1 0\n18446744073709551615 -1 0\n18446744073709551614 0\n", "1",
       "36893488147419103229", S::Verified, "", "36893488147419103229"},
      {"a cost past 2^64, claimed 2^64 less", "18446744073709551615 1 0\n18446744073709551615 -1 0\n18446744073709551614 0\n",
       "1", "18446744073709551613", S::Failed,
       "the model's violated soft clauses weigh 36893488147419103229, not 18446744073709551613",
       "36893488147419103229"},
      {"top weight 2^64 - 1 with soft weights just below",
       "p wcnf 1 2 18446744073709551615\n18446744073709551614 1 0\n18446744073709551613 -1 0\n", "0",
       "18446744073709551614", S::Verified, "", "18446744073709551614"},
      // A header with "h" lines: the top weight is hard, every other weight
      // soft, even above it.
      {"header and h lines: above the top weight is soft", "p wcnf 2 3 10\nh 1 0\n10 -1 2 0\n11 -2 0\n", "11", "11",
       S::Verified, "", "11"},
      {"header and h lines: the top weight is hard", "p wcnf 2 3 10\nh 1 0\n10 -1 2 0\n11 -2 0\n", "10", "0",
       S::Failed, "hard clause on line 3 is not satisfied by the model", ""},
      {"an h clause is hard", "h 1 0\n5 -1 0\n", "0", "0", S::Failed,
       "hard clause on line 1 is not satisfied by the model", ""},
      // Layout: the last line without its newline, CR LF line ends.
      {"no newline at the end", "p wcnf 2 2 10\n10 1 0\n3 -2 0", "11", "3", S::Verified, "", "3"},
      {"no newline at the end, the hard clause last", "p wcnf 2 2 10\n3 -2 0\n10 -1 0", "11", "3", S::Failed,
       "hard clause on line 3 is not satisfied by the model", ""},
      {"CR LF", "p wcnf 2 3 10\r\n10 1 2 0\r\n9 -1 0\r\n11 -2 0\r\n", "10", "9", S::Verified, "", "9"},
      {"CR LF: the line of a failure", "p wcnf 2 3 10\r\n10 1 2 0\r\n9 -1 0\r\n11 -2 0\r\n", "11", "9",
       S::Failed, "hard clause on line 4 is not satisfied by the model", ""},
      // A literal and its negation satisfy a clause whatever the model, also
      // when the variable has no value or the pair is apart; a variable
      // without a value satisfies nothing else.
      {"a pair on a variable without a value", "p wcnf 3 2 10\n10 3 -3 0\n4 -1 0\n", "1", "4", S::Verified, "",
       "4"},
      {"a pair apart, false literals between", "p wcnf 3 2 10\n10 -3 -1 2 3 0\n4 -1 0\n", "10", "4", S::Verified,
       "", "4"},
      {"no pair: the same literal twice", "p wcnf 3 2 10\n10 3 -1 3 0\n4 -1 0\n", "1", "4", S::Failed,
       "hard clause on line 2 is not satisfied by the model", ""},
      {"a variable without a value satisfies nothing", "p wcnf 3 2 10\n4 -1 0\n10 3 0\n", "1", "4", S::Failed,
       "hard clause on line 3 is not satisfied by the model", ""},
      {"a pair in a soft clause, a pair in the next", "p wcnf 3 2 10\n4 3 -3 0\n5 -3 3 0\n", "1", "0",
       S::Verified, "", "0"},
  };
  return cases;
}

TEST(SelfCheck, TheWeightedReading) {
  for (const CheckCase& c : weightedCases()) {
    SCOPED_TRACE(std::string(c.name) + ":\n" + c.text);
    const std::string path = writeTempFile("self_check.wcnf", c.text);
    const SelfCheckResult r = checkModel(path, modelOf(c.model), uint32_t(c.model.size()), parseCost(c.claimed),
                                         WeightReading::Weighted);
    std::remove(path.c_str());
    EXPECT_EQ(r.status, c.status) << r.message;
    if (c.status == SelfCheckResult::Failed) {
      EXPECT_EQ(r.message, c.message);
    }
    if (!c.cost.empty()) {
      EXPECT_EQ(costString(r.cost), c.cost);
    }
  }
}

// The reading decides the answer: classic weights other than 1 are hard for
// the fixed programs and soft below the top weight for pelun.
TEST(SelfCheck, TheReadingDecidesWhatIsHard) {
  const std::string text = "p wcnf 2 2 10\n3 -1 0\n1 -2 0\n";
  const std::string path = writeTempFile("self_check_readings.wcnf", text);
  const SelfCheckResult weighted = checkModel(path, modelOf("11"), 2, 4, WeightReading::Weighted);
  EXPECT_EQ(weighted.status, SelfCheckResult::Verified) << weighted.message;
  EXPECT_EQ(weighted.cost, Cost(4));
  const SelfCheckResult fixed = checkModel(path, modelOf("11"), 2, 1, WeightReading::FixedPrograms);
  EXPECT_EQ(fixed.status, SelfCheckResult::Failed);
  EXPECT_EQ(fixed.message, "hard clause on line 2 is not satisfied by the model");
  // A p cnf file is no file of the fixed programs' WCNF reading; read with
  // weights every clause is soft.
  const std::string cnf = writeTempFile("self_check_cnf.wcnf", "p cnf 1 2\n1 0\n-1 0\n");
  EXPECT_EQ(checkModel(cnf, modelOf("0"), 1, 1, WeightReading::Weighted).status, SelfCheckResult::Verified);
  std::remove(path.c_str());
  std::remove(cnf.c_str());
}

// The check reads the bytes a buffer at a time: a token cut by the end of a
// buffer must read as one. The file puts a clause line across the first
// buffer boundary (1 MiB) at every offset, so that each of its characters in
// turn, digits and minus signs included, is the first of a buffer. Its
// weight and its literals each change the answer when read wrongly.
TEST(SelfCheck, TokensAcrossBufferBoundaries) {
  const std::string header = "p wcnf 3 3 18446744073709551615\n";
  const std::string clause = "18446744073709551614 -1 23 -2 0\n";
  const std::string rest = "18446744073709551615 1 0\n18446744073709551615 -23 2 0\n";
  const size_t boundary = size_t(1) << 20;
  for (size_t cut = 0; cut <= clause.size(); ++cut) {
    SCOPED_TRACE("the clause's character " + std::to_string(cut) + " first in the second buffer");
    // A comment line fills the file up to where the clause must begin.
    const size_t padding = boundary - cut - header.size();
    const std::string text = header + "c" + std::string(padding - 2, 'x') + "\n" + clause + rest;
    ASSERT_EQ(text.compare(boundary - cut, clause.size(), clause), 0);
    const std::string path = writeTempFile("self_check_boundary.wcnf", text);
    // Variables 1 and 2 true, 23 without a value: the long clause is
    // violated (its weight is the cost), the hard ones satisfied.
    Model model(24, 0);
    model[1] = positive(1);
    model[2] = positive(2);
    const SelfCheckResult r = checkModel(path, model, 23, Cost(18446744073709551614ull), WeightReading::Weighted);
    EXPECT_EQ(r.status, SelfCheckResult::Verified) << r.message;
    EXPECT_EQ(costString(r.cost), "18446744073709551614");
    // The same file, the model without variable 2: the last clause is hard
    // and false, reported by its line past the boundary.
    model[2] = negative(2);
    const SelfCheckResult failed = checkModel(path, model, 23, 0, WeightReading::Weighted);
    EXPECT_EQ(failed.status, SelfCheckResult::Failed);
    EXPECT_EQ(failed.message, "hard clause on line 5 is not satisfied by the model");
    std::remove(path.c_str());
  }
}

TEST(SelfCheck, StandardInputIsSkipped) {
  const SelfCheckResult r = checkModel("-", modelOf("1"), 1, 0, WeightReading::Weighted);
  EXPECT_EQ(r.status, SelfCheckResult::Skipped);
  EXPECT_EQ(r.message, "standard input cannot be read again");
}

}  // namespace
}  // namespace pelun::test
