// Stands in for the contract test program of the check kit, so that the release check
// can show run-checks.cmd a failure, a skip and a program that stops half-way, and see
// its summary and exit code. Its messages hold the characters that a command script
// treats as special.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(StandIn, Passes) {}

TEST(StandIn, AlsoPasses) {}

TEST(StandIn, Fails) {
  ADD_FAILURE() << "a failure with \"quotes\", <angles>, & | ^ % ! and (parentheses)";
}

TEST(StandIn, IsSkipped) { GTEST_SKIP() << "this desktop is not clean: \"quoted\" & more"; }

// With NUVREL_STANDIN_STOP set the program ends here, as a crash would, before
// GoogleTest prints its summary.
TEST(StandIn, StopsWhenAsked) {
  if (std::getenv("NUVREL_STANDIN_STOP") != nullptr) std::_Exit(3);
}

}  // namespace
