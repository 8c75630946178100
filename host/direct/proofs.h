// The proofs of every input, for the native tests and the prover of a DLL:
// FormatasTime against a clock that shares no code with it, and DateDiff
// proven the double nearest the exact quotient in integer arithmetic. Each
// proof calls the function through a callable of the caller's.
#ifndef PROOFS_H
#define PROOFS_H

#include <cstdint>
#include <cstring>

namespace proofs {

// Clock text counted up one second at a time: the last digit turns, and a
// digit that passes 9 (or a tens digit that passes 5) carries to the left.
class Odometer {
 public:
  explicit Odometer(bool negative) : start_(negative ? 1 : 0) {
    std::strcpy(text_, negative ? "-0:00:00" : "0:00:00");
    length_ = static_cast<int>(std::strlen(text_));
  }
  const char *text() const { return text_; }

  void step() {
    char *end = text_ + length_;
    if (turn(end[-1], '9') || turn(end[-2], '5') || turn(end[-4], '9') || turn(end[-5], '5')) return;
    for (char *h = end - 7; h >= text_ + start_; --h)
      if (turn(*h, '9')) return;
    // Every hour digit rolled over: one digit more.
    std::memmove(text_ + start_ + 1, text_ + start_, static_cast<std::size_t>(length_ - start_ + 1));
    text_[start_] = '1';
    ++length_;
  }

 private:
  // Turns one digit; true when it did not roll over to '0'.
  static bool turn(char &digit, char last) {
    if (digit != last) return ++digit, true;
    digit = '0';
    return false;
  }

  char text_[16];
  int length_;
  int start_;
};

// The failures of a proof, and its first failing input with the text that
// it should have given (FormatasTime's).
struct Tally {
  std::uint64_t failures = 0;
  std::int64_t first = 0;
  char wanted[16] = {};
};

constexpr std::int64_t every_magnitude = std::int64_t{1} << 31;

// Magnitudes 0 to count - 1 of one sign (1 to count for negatives);
// matches(v, text) calls FormatasTime on v and says whether it gave text.
template <class Matches>
Tally formatastime(bool negative, Matches matches, std::int64_t count = every_magnitude) {
  Tally tally;
  Odometer clock(negative);
  for (std::int64_t magnitude = 0; magnitude < count; ++magnitude) {
    if (negative) clock.step();
    const std::int64_t v = negative ? -(magnitude + 1) : magnitude;
    if (!matches(static_cast<std::int32_t>(v), clock.text()) && tally.failures++ == 0) {
      tally.first = v;
      std::strcpy(tally.wanted, clock.text());
    }
    if (!negative) clock.step();
  }
  return tally;
}

// Whether r is the double nearest d / 86400, for d > 0. With r = m * 2^e,
// the midpoints between r and its neighbours are (m + 1/2) * 2^e and
// (m - 1/2) * 2^e, or (m - 1/4) * 2^e when m is the smallest significand,
// and r is nearest when d / 86400 lies strictly between them. Multiplied by
// 86400 / 2^(e+6), with p = d * 2^(-6-e), a whole number where it matters:
// 675 * (2m - 1) < p < 675 * (2m + 1), or 675 * (4m - 1) < 2p. Each term is
// below 2^64, in integers of any target.
inline bool nearest(double r, std::uint32_t d) {
  std::uint64_t bits;
  std::memcpy(&bits, &r, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);  // the sign bit is 0 for r > 0
  if (biased == 0 || biased >= 0x7ff) return false;
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = -6 - (biased - 1075);  // -6 - e
  // Below 0, r is over 2^46, far above any quotient; over 63, or where p
  // would pass 2^64, p is above 675 * (2m + 1).
  if (shift < 0 || shift > 63 || d > ~std::uint64_t{0} >> shift) return false;
  const std::uint64_t p = std::uint64_t{d} << shift;
  if (p >= 675 * (2 * m + 1)) return false;
  return m == std::uint64_t{1} << 52 ? 675 * (4 * m - 1) < 2 * p : 675 * (2 * m - 1) < p;
}

// The date that the difference d is taken from: one that varies with it,
// with base + d still in range.
constexpr std::uint32_t base(std::uint32_t d) { return ~d & (d * 2654435761u); }

// Whether DateDiff gave `forward` from base(d) to base(d) + d and `backward`
// the other way: the double nearest d / 86400 and its negation, or +0.0 twice
// for d = 0.
inline bool datediff_holds(std::uint32_t d, double forward, double backward) {
  std::uint64_t f, b;
  std::memcpy(&f, &forward, sizeof f);
  std::memcpy(&b, &backward, sizeof b);
  return d == 0 ? f == 0 && b == 0 : nearest(forward, d) && b == (f | (std::uint64_t{1} << 63));
}

// Differences from `first` to `last`; date_diff(t1, t2) calls DateDiff on
// two present dates.
template <class DateDiff>
Tally datediff(std::uint32_t first, std::uint32_t last, DateDiff date_diff) {
  Tally tally;
  for (std::uint64_t i = first; i <= last; ++i) {
    const auto d = static_cast<std::uint32_t>(i);
    const std::uint32_t t1 = base(d);
    if (!datediff_holds(d, date_diff(t1, t1 + d), date_diff(t1 + d, t1)) && tally.failures++ == 0) tally.first = d;
  }
  return tally;
}

// An absent date, V1's, V2's or both, beside date values spread over the
// range: each must give +0.0. date_diff(present1, t1, present2, t2) calls
// DateDiff; `first` is the failing value.
template <class DateDiff>
Tally absent(DateDiff date_diff) {
  Tally tally;
  for (std::uint64_t t = 0; t <= 0xFFFFFFFFu; t += 65521) {
    const auto value = static_cast<std::uint32_t>(t);
    for (std::int32_t presence : {0, 1, 2}) {  // V1 absent, V2 absent, both absent
      const double r = date_diff(presence == 1, value, presence == 0, ~value);
      std::uint64_t bits;
      std::memcpy(&bits, &r, sizeof bits);
      if (bits != 0 && tally.failures++ == 0) tally.first = value;
    }
  }
  return tally;
}

}  // namespace proofs

#endif
