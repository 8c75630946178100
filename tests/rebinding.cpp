// A test library whose load notification swaps its first two import slots
// from tools.dll, as a hooking tool might, after the loader bound them: the
// slots no longer hold what their names say, and zelhost must refuse it,
// naming the slot, before calling OnInit. For Windows.
#include "zeltools.h"

#include <windows.h>

#include <utility>

extern "C" int ZEL_CALL Number(void) { return ZELSetDouble(1.0); }

extern "C" __declspec(dllexport) int ZEL_CALL OnInit(void) { return AddFunctionCall(Number, "Numeric Number()"); }

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  auto *base = reinterpret_cast<unsigned char *>(self);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + reinterpret_cast<IMAGE_DOS_HEADER *>(base)->e_lfanew);
  const auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(
      base + nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
  while (d->Name && lstrcmpiA(reinterpret_cast<const char *>(base + d->Name), "tools.dll") != 0) ++d;
  auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
  DWORD was = 0;
  VirtualProtect(slots, 2 * sizeof *slots, PAGE_READWRITE, &was);
  std::swap(slots[0].u1.Function, slots[1].u1.Function);
  VirtualProtect(slots, 2 * sizeof *slots, was, &was);
  return TRUE;
}
