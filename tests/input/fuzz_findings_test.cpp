// Malformed inputs from the reader fuzzer's corpus (tests/fuzz/), one per
// distinct diagnosis, through both programs as users see them: the exact
// "c error: FILE:LINE: ..." line, then "s UNKNOWN" and exit status 0.
#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

struct FuzzFinding {
  std::string text;
  std::string diagnosis;  // the error line after "c error: FILE:"
};

TEST(FuzzFindings, MalformedInputGetsItsDiagnosisAndUnknown) {
  const std::vector<FuzzFinding> findings = {
      {"-", "1: expected a digit after '-', found end of file"},
      {"-\xc2p", "1: expected a digit after '-', found character code 194"},
      {" -\n10 -1 0\n", "1: expected a digit after '-', found end of line"},
      {"  w", "1: expected a weight, found 'w'"},
      {"\x0c\xcd", "1: expected a weight, found character code 205"},
      {"5 3 0\n -5 0\n", "2: negative weight"},
      {"555555555555555555555 1 0", "1: a weight does not fit in 64 bits"},
      {"p wcnf 2 1\n\n\n  0wc 1\n", "4: unexpected 'w' in a weight"},
      {"0737095516151\n844674407377", "2: variable 844674407377 exceeds the limit of 134217728"},
      {"029\r\r\r\n9 1 2\x19 ", "2: unexpected character code 25 in a literal"},
      {"029\r\r\r\x0b" "4 1 2 ( ", "1: expected a literal, found '('"},
      {"c x\n3 1 0P1 -1\n", "2: unexpected 'P' in a literal"},
      {"0 -2 0 0\n20 1 1 0 2: ", "2: unexpected '2' after the terminating 0"},
      {"p ", "1: expected the header 'p wcnf ...'"},
      {"p wcnf        9%99", "1: unexpected '%' in the header's variable count"},
      {"p wcnf  228474407370955\n", "1: the header's variable count 228474407370955 exceeds the limit of 134217728"},
      {"p wcnf 0\r\x08", "1: expected the header's clause count, found character code 8"},
      {"p wcnf 9\r-4", "1: expected the header's clause count, found '-'"},
      {"p wcnf 12 3 \x0b" "c", "1: expected the header's top weight, found 'c'"},
      {"p wcnf 1\x0b" "0\x0b" "2\x0b" "4\n", "1: unexpected '4' after the header"},
      {"p wcnf 3 \t 014\t0\t\x07\t", "1: unexpected character code 7 after the header"},
      {"p wcnf \n 0 10\np wcnf\n", "3: second header line"},
      // Without a header every weighted line is soft (the message once
      // blamed the header's variable count for the variable on line 7).
      {" 0\n10 -1 0\n\n1 1 0\n\n\n1 22 0\n", "4: soft clauses with different weights are not supported"},
      // A header after the clauses once made the lines before it classic
      // (hard, and contradicting); it is an error there, and the lines
      // before it are soft clauses of two weights.
      {"c  656  \n10 -2 0\n40 2 0\n1  3\xff\xff" "crl\xff\np wcnf 4 2 5\r\n5\t1\t-2 0\r\n",
       "3: soft clauses with different weights are not supported"},
      // Compressed data that is not: an error of the whole file.
      {std::string("\xfd" "7zXZ") + '\0' + "value is n\xff\xff\xff\xff" "efinedp wcnf 2 2 10\n10 1 0 2 0\n",
       " the xz data is corrupt"},
  };
  int counter = 0;
  for (const auto& f : findings) {
    SCOPED_TRACE(f.text);
    const std::string path = writeTempFile("fuzz_finding_" + std::to_string(counter++) + ".wcnf", f.text);
    for (const std::string program : {PELUN_SEQ1, PELUN_SEQ2}) {
      const ProcessResult r = runProcess(program, {path});
      const std::vector<std::string> out = lines(r.out);
      EXPECT_EQ(r.status, 0) << program;
      ASSERT_GE(out.size(), 2u) << program;
      EXPECT_EQ(out[out.size() - 2], "c error: " + path + ":" + f.diagnosis) << program;
      EXPECT_EQ(out.back(), "s UNKNOWN") << program;
    }
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace pelun::test
