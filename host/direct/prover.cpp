// The prover: loads an extension DLL as a host does, bound to the bare
// operations of the tools.dll beside it, lets OnInit register the functions
// and proves one share of every input of FormatasTime and DateDiff through
// what it registered (proofs.h). tests/proofs.py runs both shares at once.
//
//   prover LIBRARY SHARE [COUNT]
//
// Share 0: FormatasTime from 0 up, DateDiff's differences from 0 up, and
// absent dates; share 1: FormatasTime from -1 down, DateDiff's differences
// from 2^31 up. COUNT takes the first COUNT inputs of each range, not all
// 2^31. Exits 0 when all held; else 1, naming for each failing proof its
// first failing input, what the function gave and what it should have.
#include "direct_tools.h"
#include "proofs.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

using direct::frame;

namespace {

constexpr struct {
  const char *name;
  const char *declaration;
} listed[] = {
#define ZEL_FUNCTION(name, declaration) {#name, declaration},
#include "zelfunctions.h"
};

// The function that OnInit registered under `name`'s declaration, if it is
// the one the library exports under `name`.
ZELFunction registered(HMODULE library, const char *name) {
  void *exported = reinterpret_cast<void *>(GetProcAddress(library, name));
  for (const auto &f : listed) {
    if (std::strcmp(f.name, name) != 0) continue;
    for (int i = 0; i < frame.registrations && i < static_cast<int>(std::size(frame.registered)); ++i) {
      const auto &r = frame.registered[i];
      if (std::strcmp(r.declaration, f.declaration) == 0 && reinterpret_cast<void *>(r.function) == exported)
        return r.function;
    }
  }
  return nullptr;
}

double date_diff(ZELFunction function, std::int32_t present1, std::uint32_t t1, std::int32_t present2,
                 std::uint32_t t2) {
  frame.dates[0] = {present1, t1};
  frame.dates[1] = {present2, t2};
  frame.next_date = 0;
  frame.value = -1.0;
  function();
  return frame.value;
}

}  // namespace

int main(int argc, char **argv) {
  const int share = argc >= 3 ? std::atoi(argv[2]) : -1;
  const std::int64_t count = argc == 4 ? std::atoll(argv[3]) : proofs::every_magnitude;
  if (argc < 3 || argc > 4 || (share != 0 && share != 1) || count < 1 || count > proofs::every_magnitude) {
    std::fprintf(stderr, "usage: prover LIBRARY 0|1 [COUNT from 1 to 2^31]\n");
    return 2;
  }
  const HMODULE library = LoadLibraryA(argv[1]);
  const auto on_init = reinterpret_cast<ZELFunction>(
      reinterpret_cast<void *>(library ? GetProcAddress(library, "OnInit") : nullptr));
  if (on_init) on_init();
  const ZELFunction format = library ? registered(library, "FormatasTime") : nullptr;
  const ZELFunction diff = library ? registered(library, "DateDiff") : nullptr;
  if (!format || !diff) {
    std::fprintf(stderr, "prover: %s did not load, or OnInit did not register through this tools.dll "
                 "FormatasTime and DateDiff as it exports them\n", argv[1]);
    return 2;
  }

  int status = 0;
  const proofs::Tally times = proofs::formatastime(share == 1, [&](std::int32_t v, const char *text) {
    frame.number = v;
    frame.expected = text;
    frame.matches = false;
    format();
    return frame.matches;
  }, count);
  if (times.failures) {
    frame.number = static_cast<std::int32_t>(times.first);
    frame.expected = nullptr;
    std::memset(frame.text, 0, sizeof frame.text);
    format();
    std::printf("FormatasTime(%lld) gave \"%s\", not \"%s\"; inputs that failed: %llu\n",
                static_cast<long long>(times.first), frame.text, times.wanted,
                static_cast<unsigned long long>(times.failures));
    status = 1;
  }

  const std::uint32_t first = share == 0 ? 0u : 0x80000000u;
  const std::uint32_t last = first + static_cast<std::uint32_t>(count - 1);
  const proofs::Tally days = proofs::datediff(first, last, [&](std::uint32_t t1, std::uint32_t t2) {
    return date_diff(diff, 1, t1, 1, t2);
  });
  if (days.failures) {
    const auto d = static_cast<std::uint32_t>(days.first);
    const std::uint32_t t1 = proofs::base(d);
    const double wanted = d / 86400.0;
    std::printf("DateDiff(%lu, %lu) gave %.17g and DateDiff(%lu, %lu) gave %.17g, not %.17g and %.17g; "
                "differences that failed: %llu\n",
                static_cast<unsigned long>(t1), static_cast<unsigned long>(t1 + d), date_diff(diff, 1, t1, 1, t1 + d),
                static_cast<unsigned long>(t1 + d), static_cast<unsigned long>(t1), date_diff(diff, 1, t1 + d, 1, t1),
                wanted, -wanted, static_cast<unsigned long long>(days.failures));
    status = 1;
  }

  if (share == 0) {
    const proofs::Tally absent = proofs::absent([&](std::int32_t p1, std::uint32_t t1, std::int32_t p2,
                                                    std::uint32_t t2) { return date_diff(diff, p1, t1, p2, t2); });
    if (absent.failures) {
      const auto t = static_cast<std::uint32_t>(absent.first);
      std::printf("DateDiff(absent %lu, %lu) gave %.17g, DateDiff(%lu, absent %lu) gave %.17g, "
                  "DateDiff(absent %lu, absent %lu) gave %.17g, each not 0; calls that failed: %llu\n",
                  static_cast<unsigned long>(t), static_cast<unsigned long>(~t), date_diff(diff, 0, t, 1, ~t),
                  static_cast<unsigned long>(t), static_cast<unsigned long>(~t), date_diff(diff, 1, t, 0, ~t),
                  static_cast<unsigned long>(t), static_cast<unsigned long>(~t), date_diff(diff, 0, t, 0, ~t),
                  static_cast<unsigned long long>(absent.failures));
      status = 1;
    }
  }
  if (status == 0)
    std::printf("share %d: FormatasTime at %lld inputs and DateDiff at %lld differences both ways%s, all as they "
                "should be\n",
                share, static_cast<long long>(count), static_cast<long long>(count),
                share == 0 ? ", and absent dates" : "");
  return status;
}
