// Every input of each function, on the library's code linked to the bare
// host operations: FormatasTime for all 2^32 inputs against an odometer clock,
// and every difference of DateDiff proven the double nearest the exact
// quotient, in exact integer arithmetic (proofs.h, which the prover of a DLL
// shares).
#include "direct_tools.h"
#include "proofs.h"
#include "zelextensions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using direct::frame;

TEST(Exhaustive, FormatasTime) {
  const auto formatastime_gives = [](std::int32_t v, const char *text) {
    frame.number = v;
    frame.expected = text;
    frame.matches = false;
    FormatasTime();
    frame.expected = nullptr;
    return frame.matches;
  };
  proofs::Tally negatives;
  std::thread other([&] { negatives = proofs::formatastime(true, formatastime_gives); });
  const proofs::Tally positives = proofs::formatastime(false, formatastime_gives);
  other.join();
  EXPECT_EQ(positives.failures, 0u) << "first at " << positives.first;
  EXPECT_EQ(negatives.failures, 0u) << "first at " << negatives.first;
}

double date_diff(std::int32_t present1, std::uint32_t t1, std::int32_t present2, std::uint32_t t2) {
  frame.dates[0] = {present1, t1};
  frame.dates[1] = {present2, t2};
  frame.next_date = 0;
  frame.value = -1.0;
  DateDiff();
  return frame.value;
}

TEST(Exact, NearestChecksItsNeighbours) {
  // The check itself: quotients rounded, and one unit off either way, at the
  // smallest and the largest and at a power of two, whose neighbour below
  // is half a unit nearer.
  const struct {
    std::uint32_t d;
    double r;
  } rows[] = {{1, 1.0 / 86400.0}, {5, 5.0 / 86400.0}, {43200, 0.5}, {0xFFFFFFFFu, 0xFFFFFFFFu / 86400.0}};
  for (const auto &row : rows) {
    EXPECT_TRUE(proofs::nearest(row.r, row.d)) << row.d;
    EXPECT_FALSE(proofs::nearest(std::nextafter(row.r, 0.0), row.d)) << row.d;
    EXPECT_FALSE(proofs::nearest(std::nextafter(row.r, 1e6), row.d)) << row.d;
  }
  EXPECT_FALSE(proofs::nearest(5 * (1.0 / 86400.0), 5));  // the reciprocal's result
}

TEST(Exhaustive, DateDiff) {
  const auto present_dates = [](std::uint32_t t1, std::uint32_t t2) { return date_diff(1, t1, 1, t2); };
  proofs::Tally high;
  std::thread other([&] { high = proofs::datediff(0x80000000u, 0xFFFFFFFFu, present_dates); });
  const proofs::Tally low = proofs::datediff(0, 0x7FFFFFFFu, present_dates);
  other.join();
  EXPECT_EQ(low.failures, 0u) << "first at " << low.first;
  EXPECT_EQ(high.failures, 0u) << "first at " << high.first;
}

TEST(Exact, AbsentDatesGivePositiveZero) {
  const proofs::Tally tally = proofs::absent(date_diff);
  EXPECT_EQ(tally.failures, 0u) << "first at " << tally.first;
}

}  // namespace
