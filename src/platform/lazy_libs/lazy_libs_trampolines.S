// One trampoline per function of lazy_libs_functions.h (x86-64, System V calling convention).
//
// The function jumps through its slot. The slot first holds the function's stub, which keeps
// every register a call may pass arguments in (including the vector registers and %al of a
// variadic call), has the loader fill the slots of the function's library group
// (orvo_lazy_libs_load, once per group), puts the registers back and jumps through the slot
// again, now to the library's own function. The trampoline adds no frame, so the library
// function returns straight to the caller.
#include "lazy_libs_functions.h"

    .section .note.GNU-stack, "", @progbits

.macro LAZY_LIBS_FUNCTION name, library
    .text
    .globl \name
    .type \name, @function
\name:
    jmp *orvo_lazy_libs_slot_\name(%rip)
    .size \name, .-\name

    .type orvo_lazy_libs_stub_\name, @function
orvo_lazy_libs_stub_\name:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movl $\library, %edi
    call orvo_lazy_libs_load@PLT
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    jmp *orvo_lazy_libs_slot_\name(%rip)
    .size orvo_lazy_libs_stub_\name, .-orvo_lazy_libs_stub_\name

    .data
    .balign 8
    .globl orvo_lazy_libs_slot_\name
    .hidden orvo_lazy_libs_slot_\name
orvo_lazy_libs_slot_\name:
    .quad orvo_lazy_libs_stub_\name
.endm

#define LAZY_LIBS_TRAMPOLINE(library, name) LAZY_LIBS_FUNCTION name, LAZY_LIBS_LIBRARY_##library;
LAZY_LIBS_FUNCTIONS(LAZY_LIBS_TRAMPOLINE)
