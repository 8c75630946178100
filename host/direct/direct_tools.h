// The five host operations at their barest, for tests that call the
// library's functions billions of times: the Gets hand out what the current
// thread put in `direct::frame`, the Sets leave their result there, and
// AddFunctionCall notes each registration. No checks, no allocation, no
// locks. On Windows they make a tools.dll, whose one frame is the process's.
#ifndef DIRECT_TOOLS_H
#define DIRECT_TOOLS_H

#include "zeltools.h"

#include <cstdint>

namespace direct {

struct DateArgument {
  std::int32_t present;
  std::uint32_t value;  // written by the Get whether present or not
};

struct Frame {
  std::int32_t number = 0;
  DateArgument dates[2] = {};
  int next_date = 0;
  // When set, ZELSetString compares its text with this one instead of
  // copying it.
  const char *expected = nullptr;
  bool matches = false;
  char text[32] = {};
  double value = 0;
  int sets = 0;
  // The first registrations, and how many there were.
  struct Registration {
    ZELFunction function;
    const char *declaration;
  } registered[4] = {};
  int registrations = 0;
};

#if !defined(_WIN32)
extern thread_local Frame frame;
#elif defined(DIRECT_TOOLS_DLL)
extern Frame frame;
#else
extern __declspec(dllimport) Frame frame;
#endif

}  // namespace direct

#endif
