// A test library that keeps the call protocol but breaks the calling
// convention, one way a function: each delivers 1 with its one Set (as
// One() does and no more), then returns with what a real host would suffer
// from changed. The stand-in must report each as a breach naming what
// changed, and survive it. Each kept register is both set to a pattern
// (Ebx) and zeroed (EbxZero). Alignment keeps the protocol and the
// convention, and notes the stack pointer mod 16 at its call, which
// Alignments gives for its last three calls. For 32- and 64-bit Windows and
// 64-bit Linux.
#include "zeltools.h"

#include <algorithm>
#include <cstdint>

#if defined(_WIN32)
#define BREACHING_API  // the build exports every function
#else
// Default visibility keeps OnInit exported from the shared object, whatever visibility the build
// gives other symbols.
#define BREACHING_API __attribute__((visibility("default")))
#endif

extern "C" {

// The baseline each breaching function calls first: it makes the one Set that a Numeric function
// of no parameters owes, and passes on what ZELSetDouble returned. None of the assembly stubs
// below touches the result register after calling it, so each stub returns what One returned.
int ZEL_CALL One(void) { return ZELSetDouble(1.0); }

#if defined(_WIN32)
// The stack pointer mod 16 at the last three calls of Alignment.
static unsigned alignments[3];
// Counts every call of Alignment; taken modulo 3, it picks the slot to overwrite, so the array
// always holds the last three.
static unsigned alignment_calls;

// Called from the Alignment stub with the stack pointer as Alignment's caller had it just before
// the call pushed its return address. It sits in the extern "C" block so the assembly can call it
// by its plain name.
int aligned(std::uintptr_t sp) {
  // For example, the fourth call has alignment_calls 3 and overwrites slot 0, since 3 % 3 == 0.
  alignments[alignment_calls++ % 3] = static_cast<unsigned>(sp % 16);
  // Delivers 1, as One does, so that Alignment keeps the protocol as well as the convention.
  return ZELSetDouble(1.0);
}

// Those three, lowest first, as "4 8 12".
int ZEL_CALL Alignments(void) {
  // Sorting a copy leaves the ring in call order for the calls still to come.
  unsigned sorted[3] = {alignments[0], alignments[1], alignments[2]};
  std::sort(sorted, sorted + 3);
  // Sixteen bytes suffice: at most three two-digit values, two spaces and the NUL make 9.
  char text[16], *at = text;
  for (const unsigned a : sorted) {
    // A blank goes before every value but the first.
    if (at != text) *at++ = ' ';
    // A value mod 16 is at most 15, so one tens digit is enough: 12 writes '1' and then '2'.
    if (a >= 10) *at++ = static_cast<char>('0' + a / 10);
    *at++ = static_cast<char>('0' + a % 10);
  }
  *at = '\0';
  // With slots {12, 4, 8} this delivers "4 8 12"; before any call of Alignment every slot is still
  // zero, giving "0 0 0".
  return ZELSetString(text);
}
#endif

}  // extern "C"

#if defined(_WIN32) && defined(__i386__)
// 32-bit Windows, where C names carry a leading underscore. Each stub calls One first, so the
// protocol is kept and eax holds the result. It then changes one thing that __cdecl obliges a
// callee to leave as it found it, and returns. The `above` macro starts at 4(%esp), the first word
// above the return address. Alignment passes 4(%esp), the stack pointer before the call pushed its
// return address, as the one stack argument of aligned and pops it afterwards.
asm(R"(
  # Writes `n` bytes into the caller's frame, above the return address.
  .macro above n
  .set at, 4
  .rept \n/4
  movl $0x01010101, at(%esp)
  .set at, at+4
  .endr
  .endm
  # `name` sets the kept `register` to a pattern, `name`Zero zeroes it.
  .macro kept name, register
  .globl _\name, _\name\()Zero
_\name:
  call _One
  movl $0x01010101, %\register
  ret
_\name\()Zero:
  call _One
  xorl %\register, %\register
  ret
  .endm
  .text
  .globl _StackHigh, _StackLow, _Direction, _EsiEdi, _X87, _Mxcsr, _Above16, _Above20, _Above32, _Ds, _Es, _Fs, _Gs
  .globl _Alignment
  kept Ebx, ebx
  kept Esi, esi
  kept Edi, edi
  kept Ebp, ebp
_Alignment:  # the stack pointer at its call, as the call found it
  leal 4(%esp), %eax
  pushl %eax
  call _aligned
  addl $4, %esp
  ret
_Above16:
  call _One
  above 16
  ret
_Above20:
  call _One
  above 20
  ret
_Above32:
  call _One
  above 32
  ret
_Fs:  # the flat data selector, which has not the thread's block
  call _One
  movw %ds, %cx
  movw %cx, %fs
  ret
_Gs:
  call _One
  movw %ds, %cx
  movw %cx, %gs
  ret
_Ds:  # the thread's block's selector, which is not flat
  call _One
  movw %fs, %cx
  movw %cx, %ds
  ret
_Es:
  call _One
  movw %fs, %cx
  movw %cx, %es
  ret
_StackHigh:  # as a __stdcall function of one parameter returns
  call _One
  ret $4
_StackLow:  # a word left on the stack
  call _One
  popl %ecx
  pushl $0
  pushl %ecx
  ret
_Direction:
  call _One
  std
  ret
_EsiEdi:
  call _One
  movl $1, %esi
  movl $1, %edi
  ret
_X87:  # a value left on the x87 stack
  call _One
  fld1
  ret
_Mxcsr:  # rounding toward zero
  call _One
  pushl %eax
  stmxcsr (%esp)
  orl $0x6000, (%esp)
  ldmxcsr (%esp)
  popl %eax
  ret
)");
// The list of every breaching function on this target. ZEL_KEPT is defined further down, which
// works because a macro's body expands only where ZEL_BREACHES is used.
#define ZEL_BREACHES(X)                                                                                        \
  X(StackHigh) X(StackLow) X(Direction) ZEL_KEPT(X, Ebx) ZEL_KEPT(X, Esi) ZEL_KEPT(X, Edi) ZEL_KEPT(X, Ebp) X(EsiEdi) \
  X(X87) X(Mxcsr) X(Above16) X(Above20) X(Above32) X(Ds) X(Es) X(Fs) X(Gs) X(Alignment)
#elif defined(_WIN32) && defined(__x86_64__)
// 64-bit Windows. Here `one` reserves 40 bytes: the 32 of home space, plus 8 that turn the entry
// alignment, 8 mod 16 after the return address, back into 16. At entry, the caller's home space
// lies from 8(%rsp) to 40(%rsp), so `above` writes from 40 upward. pcmpeqb of a register with
// itself sets all of its bits. Alignment passes rsp+8 in rcx, the first argument register.
asm(R"(
  # Calls One with its home space, as a caller must.
  .macro one
  subq $40, %rsp
  call One
  addq $40, %rsp
  .endm
  # Writes `n` bytes into the caller's frame, above the home space.
  .macro above n
  .set at, 40
  .rept \n/4
  movl $0x01010101, at(%rsp)
  .set at, at+4
  .endr
  .endm
  # `name` sets the kept `register` to a pattern, `name`Zero zeroes it.
  .macro kept name, register
  .globl \name, \name\()Zero
\name:
  one
  movabsq $0x0101010101010101, %\register
  ret
\name\()Zero:
  one
  xorq %\register, %\register
  ret
  .endm
  # The same for xmm`n`: all ones, or zero.
  .macro xmm n
  .globl Xmm\n, Xmm\n\()Zero
Xmm\n:
  one
  pcmpeqb %xmm\n, %xmm\n
  ret
Xmm\n\()Zero:
  one
  pxor %xmm\n, %xmm\n
  ret
  .endm
  .text
  .globl StackHigh, Direction, RsiRdi, R12R15, Mxcsr, Above16, Above20, Above32, Ds, Es, Fs, Gs, Alignment
  kept Rbx, rbx
  kept Rbp, rbp
  kept Rdi, rdi
  kept Rsi, rsi
  kept R12, r12
  kept R13, r13
  kept R14, r14
  kept R15, r15
  .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
  xmm \n
  .endr
Alignment:  # the stack pointer at its call, as the call found it
  leaq 8(%rsp), %rcx
  subq $40, %rsp
  call aligned
  addq $40, %rsp
  ret
StackHigh:
  one
  ret $8
Direction:
  one
  std
  ret
RsiRdi:
  one
  movq $1, %rsi
  movq $1, %rdi
  ret
R12R15:
  one
  movq $1, %r12
  movq $1, %r13
  movq $1, %r14
  movq $1, %r15
  ret
Mxcsr:  # rounding toward zero
  one
  pushq %rax
  stmxcsr (%rsp)
  orl $0x6000, (%rsp)
  ldmxcsr (%rsp)
  popq %rcx
  ret
Above16:
  one
  above 16
  ret
Above20:
  one
  above 20
  ret
Above32:
  one
  above 32
  ret
Fs:  # the flat data selector, which has not the thread's base
  one
  movw %ss, %cx
  movw %cx, %fs
  ret
Gs:
  one
  movw %ss, %cx
  movw %cx, %gs
  ret
Ds:  # the stack's selector, where the null one was
  one
  movw %ss, %cx
  movw %cx, %ds
  ret
Es:
  one
  movw %ss, %cx
  movw %cx, %es
  ret
)");
// Beyond the general registers, xmm6 to xmm15 are kept registers under this convention, so each of
// them gets a pattern function and a Zero function.
#define ZEL_BREACHES(X)                                                                                    \
  X(StackHigh) X(Direction) ZEL_KEPT(X, Rbx) ZEL_KEPT(X, Rbp) ZEL_KEPT(X, Rdi) ZEL_KEPT(X, Rsi) ZEL_KEPT(X, R12) \
  ZEL_KEPT(X, R13) ZEL_KEPT(X, R14) ZEL_KEPT(X, R15) X(RsiRdi) X(R12R15) ZEL_KEPT(X, Xmm6) ZEL_KEPT(X, Xmm7)       \
  ZEL_KEPT(X, Xmm8) ZEL_KEPT(X, Xmm9) ZEL_KEPT(X, Xmm10) ZEL_KEPT(X, Xmm11) ZEL_KEPT(X, Xmm12) ZEL_KEPT(X, Xmm13)  \
  ZEL_KEPT(X, Xmm14) ZEL_KEPT(X, Xmm15) X(Mxcsr) X(Above16) X(Above20) X(Above32) X(Ds) X(Es) X(Fs) X(Gs) X(Alignment)
#elif defined(__linux__) && defined(__x86_64__)
// 64-bit Linux, where only rbx, rbp and r12 to r15 are kept registers. Subtracting 8 restores
// 16-byte alignment before the call. Mxcsr's push does the same and also gives stmxcsr its slot.
// The final pop goes into rcx so that rax still holds One's result.
asm(R"(
  # `name` sets the kept `register` to a pattern, `name`Zero zeroes it.
  .macro kept name, register
  .globl \name, \name\()Zero
\name:
  subq $8, %rsp
  call One
  addq $8, %rsp
  movabsq $0x0101010101010101, %\register
  ret
\name\()Zero:
  subq $8, %rsp
  call One
  addq $8, %rsp
  xorq %\register, %\register
  ret
  .endm
  .text
  .globl StackHigh, Direction, R12R13, Mxcsr
  kept Rbx, rbx
  kept Rbp, rbp
  kept R12, r12
  kept R13, r13
  kept R14, r14
  kept R15, r15
StackHigh:
  subq $8, %rsp
  call One
  addq $8, %rsp
  ret $8
Direction:
  subq $8, %rsp
  call One
  addq $8, %rsp
  std
  ret
R12R13:
  subq $8, %rsp
  call One
  addq $8, %rsp
  movq $1, %r12
  movq $1, %r13
  ret
Mxcsr:  # rounding toward zero
  pushq %rax
  call One
  stmxcsr (%rsp)
  orl $0x6000, (%rsp)
  ldmxcsr (%rsp)
  popq %rcx
  ret
)");
// Linux has no Alignment or Alignments, so its list holds only the convention breaches.
#define ZEL_BREACHES(X)                                                                                   \
  X(StackHigh) X(Direction) ZEL_KEPT(X, Rbx) ZEL_KEPT(X, Rbp) ZEL_KEPT(X, R12) ZEL_KEPT(X, R13) ZEL_KEPT(X, R14) \
  ZEL_KEPT(X, R15) X(R12R13) X(Mxcsr)
#endif

// ZEL_KEPT(X, Ebx) expands to X(Ebx) X(EbxZero).
#define ZEL_KEPT(X, name) X(name) X(name##Zero)
// Declares each assembly-defined symbol so that C++ can take its address. ZEL_CALL matters only on
// 32-bit Windows.
#define ZEL_DECLARE(name) int ZEL_CALL name(void);
// Stringizing builds the declaration text: ZEL_REGISTER(EbxZero) registers "Numeric EbxZero()".
#define ZEL_REGISTER(name) AddFunctionCall(name, "Numeric " #name "()");

extern "C" {

ZEL_BREACHES(ZEL_DECLARE)

BREACHING_API int ZEL_CALL OnInit(void) {
  // The results of these registrations are dropped; a refusal shows up only in the host's
  // refusals.
  ZEL_BREACHES(ZEL_REGISTER)
#if defined(_WIN32)
  AddFunctionCall(Alignments, "String Alignments()");
#endif
  // One is registered last, and its AddFunctionCall result is what OnInit returns.
  return AddFunctionCall(One, "Numeric One()");
}

}  // extern "C"
