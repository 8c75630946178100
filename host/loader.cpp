// Loading an extension library with the system's own loader, dlopen or
// LoadLibrary, every import bound at once; on Windows, the import slots and
// the sections' protections then checked as the loader left them.
#include "loader.h"
#include "printing.h"

#if defined(_WIN32)
#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <fstream>
#include <string_view>

namespace zelhost {
namespace {

#if defined(_WIN32)
constexpr std::string_view library_file = "zelextensions.dll";
constexpr std::string_view separators = "\\/";

std::string system_error() {
  char *text = nullptr;
  const DWORD code = GetLastError();
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string reason = text ? text : "error " + std::to_string(code);
  LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
  // The message's insert, such as "Bad EXE format for %1.", is the file.
  for (std::size_t at = reason.find("%1"); at != std::string::npos; at = reason.find("%1"))
    reason.replace(at, 2, "the file");
  return reason;
}

std::string hex(std::uintptr_t value) {
  char text[2 + 2 * sizeof value + 1];
  std::snprintf(text, sizeof text, "%#" PRIxPTR, value);
  return text;
}

const IMAGE_NT_HEADERS *headers(HMODULE library) {
  auto *base = reinterpret_cast<const unsigned char *>(library);
  return reinterpret_cast<const IMAGE_NT_HEADERS *>(base + reinterpret_cast<const IMAGE_DOS_HEADER *>(base)->e_lfanew);
}

// The loader's view of the imports, as the library's code will see it.
// Windows refuses a DLL whose imports are not all there, but Wine binds a
// missing one to a stub that aborts when called; and what the loader wrote
// into a slot is what the library calls, whatever the file said. So the
// host checks each slot of each import table itself: named (not an
// ordinal), exported by its module, and holding exactly the address that
// GetProcAddress gives for that name. Says why the first that fails does.
std::string unbound_import(HMODULE library) {
  auto *base = reinterpret_cast<const unsigned char *>(library);
  const IMAGE_DATA_DIRECTORY &imports = headers(library)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.Size == 0) return {};
  for (auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress); d->Name; ++d) {
    const std::string dll = reinterpret_cast<const char *>(base + d->Name);
    const HMODULE module = GetModuleHandleA(dll.c_str());
    if (!module || !d->OriginalFirstThunk) return "its imports from " + dll + " cannot be checked by name";
    auto *slot = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + d->FirstThunk);
    for (auto *t = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + d->OriginalFirstThunk); t->u1.AddressOfData;
         ++t, ++slot) {
      if (IMAGE_SNAP_BY_ORDINAL(t->u1.Ordinal))
        return "its import slot at " + hex(reinterpret_cast<std::uintptr_t>(slot) - reinterpret_cast<std::uintptr_t>(base)) +
               " takes " + dll + "'s ordinal " + std::to_string(IMAGE_ORDINAL(t->u1.Ordinal)) + ", not a name";
      const char *name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + t->u1.AddressOfData)->Name;
      const auto wanted = reinterpret_cast<std::uintptr_t>(GetProcAddress(module, name));
      if (!wanted) return dll + " does not export " + name;
      if (slot->u1.Function != wanted)
        return "its import slot for " + dll + "'s " + name + " holds " + hex(slot->u1.Function) +
               ", not the address " + hex(wanted) + " that " + dll + " gives for it";
    }
  }
  return {};
}

// The protection that a section's flags ask the loader to map it with; a
// writable section's pages are copied on the first write, and read
// PAGE_READWRITE (or PAGE_EXECUTE_READWRITE) from then on.
DWORD protection(DWORD flags) {
  const bool written = flags & IMAGE_SCN_MEM_WRITE;
  if (flags & IMAGE_SCN_MEM_EXECUTE)
    return written ? PAGE_EXECUTE_WRITECOPY : flags & IMAGE_SCN_MEM_READ ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
  return written ? PAGE_WRITECOPY : flags & IMAGE_SCN_MEM_READ ? PAGE_READONLY : PAGE_NOACCESS;
}

// The first section whose pages the loader did not map with the protection
// that its flags say (an image whose sections are aligned below a page, for
// one, is mapped writable and executable throughout), and what it found.
std::string misprotected_section(HMODULE library) {
  auto *base = reinterpret_cast<const unsigned char *>(library);
  const IMAGE_NT_HEADERS *nt = headers(library);
  const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const std::string name(reinterpret_cast<const char *>(section->Name),
                           strnlen(reinterpret_cast<const char *>(section->Name), sizeof section->Name));
    const DWORD wanted = protection(section->Characteristics);
    const DWORD copied = wanted == PAGE_WRITECOPY ? PAGE_READWRITE
                         : wanted == PAGE_EXECUTE_WRITECOPY ? PAGE_EXECUTE_READWRITE : wanted;
    const unsigned char *end = base + section->VirtualAddress + section->Misc.VirtualSize;
    for (const unsigned char *at = base + section->VirtualAddress; at < end;) {
      MEMORY_BASIC_INFORMATION pages{};
      if (!VirtualQuery(at, &pages, sizeof pages)) return "its section " + name + " cannot be queried: " + system_error();
      if (pages.Protect != wanted && pages.Protect != copied)
        return "its section " + name + "'s pages at " + hex(static_cast<std::uintptr_t>(at - base)) +
               " have the protection " + hex(pages.Protect) + ", not " + hex(wanted) + " as its flags " +
               hex(section->Characteristics) + " say";
      at = static_cast<const unsigned char *>(pages.BaseAddress) + pages.RegionSize;
    }
  }
  return {};
}

// Reserves the addresses where the DLL at `path` asks to be loaded, read from
// its headers, so that the loader must move it and apply its relocations,
// as a host's address-space layout randomisation does; null if the file
// names none that fit this program.
void *reserve_preferred_base(const std::string &path) {
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS nt{};
  std::ifstream file(path, std::ios::binary);
  if (!file.read(reinterpret_cast<char *>(&dos), sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  if (!file.seekg(dos.e_lfanew).read(reinterpret_cast<char *>(&nt), sizeof nt)) return nullptr;
  if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) return nullptr;
  return VirtualAlloc(reinterpret_cast<void *>(nt.OptionalHeader.ImageBase), nt.OptionalHeader.SizeOfImage,
                      MEM_RESERVE, PAGE_NOACCESS);
}

void *open_library(const std::string &path, std::string &reason) {
  void *taken = reserve_preferred_base(path);
  const HMODULE library = LoadLibraryA(path.c_str());
  if (!library) reason = system_error();
  if (taken) VirtualFree(taken, 0, MEM_RELEASE);
  if (!library) return nullptr;
  reason = unbound_import(library);
  if (reason.empty()) reason = misprotected_section(library);
  if (reason.empty()) return library;
  FreeLibrary(library);
  return nullptr;
}
void *symbol(void *handle, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void close_library(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

std::string program_path() {
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  return std::string(buffer, n < MAX_PATH ? n : 0);
}
#else
constexpr std::string_view library_file = "zelextensions.so";
constexpr std::string_view separators = "/";

// Every import bound now, as a Windows loader does: a library whose host
// lacks an operation does not load.
void *open_library(const std::string &path, std::string &reason) {
  // A bare file name would send dlopen to the system's search path.
  void *handle = dlopen((path.find('/') == std::string::npos ? "./" + path : path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) reason = dlerror();
  return handle;
}
void *symbol(void *handle, const char *name) { return dlsym(handle, name); }
void close_library(void *handle) { dlclose(handle); }

std::string program_path() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}
#endif

}  // namespace

std::optional<Library> load(const std::string &path, std::string &error) {
  std::string reason;
  void *handle = open_library(path, reason);
  if (!handle) {
    error = "cannot load " + quote(path) + ": " + escape(reason);
    return std::nullopt;
  }
  void *on_init = symbol(handle, "OnInit");
  if (!on_init) {
    error = "cannot load " + quote(path) + ": it exports no OnInit";
    close_library(handle);
    return std::nullopt;
  }
  return Library{handle, reinterpret_cast<ZELFunction>(on_init)};
}

void unload(const Library &library) { close_library(library.handle); }

std::string default_library_path() {
  std::string path = program_path();
  const std::size_t slash = path.find_last_of(separators);
  path.erase(slash == std::string::npos ? 0 : slash + 1);
  return path + std::string(library_file);
}

}  // namespace zelhost
