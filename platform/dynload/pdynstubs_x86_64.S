// pdynstubs_x86_64.S: one stub per function of pdynsymbols.inc (x86-64,
// System V calling convention). The stub jumps through its table entry once
// that holds the function's address; while it holds zero the stub runs its
// resolving code, which saves the argument registers (rdi, rsi, rdx, rcx,
// r8, r9, rax for variadic calls, xmm0-7), asks qor_dyn_resolve for the
// address, restores them and jumps there: the function runs as if called
// directly. The table starts as zeros rather than as the addresses of the
// resolving code, which the loader would have had to relocate entry by
// entry at every start, on pages it then copies.

        .text

// The stubs: name jumps through its entry; name's resolving code passes its
// index to the common part. The stubs are hidden: not exported, so the
// libraries themselves never bind to them.
        .set    qor_dyn_index, 0
#define QOR_DYN(lib, name)                          \
        .globl  name;                               \
        .hidden name;                               \
        .type   name, @function;                    \
name:                                               \
        mov     (qor_dyn_slots + 8 * qor_dyn_index)(%rip), %r11; \
        test    %r11, %r11;                         \
        jz      name##_qor_resolve;                 \
        jmp     *%r11;                              \
name##_qor_resolve:                                 \
        mov     $qor_dyn_index, %r11d;              \
        jmp     qor_dyn_resolve_common;             \
        .size   name, . - name;                     \
        .set    qor_dyn_index, qor_dyn_index + 1;
#include "platform/dynload/pdynsymbols.inc"
#undef QOR_DYN

        .type   qor_dyn_resolve_common, @function
qor_dyn_resolve_common:
        push    %rbp
        mov     %rsp, %rbp
        // The stub was reached by a call: rsp was 8 off 16 and the push made
        // it even; 192 more keeps it so for the aligned stores and the call.
        sub     $192, %rsp
        mov     %rdi, 0(%rsp)
        mov     %rsi, 8(%rsp)
        mov     %rdx, 16(%rsp)
        mov     %rcx, 24(%rsp)
        mov     %r8, 32(%rsp)
        mov     %r9, 40(%rsp)
        mov     %rax, 48(%rsp)
        movdqa  %xmm0, 64(%rsp)
        movdqa  %xmm1, 80(%rsp)
        movdqa  %xmm2, 96(%rsp)
        movdqa  %xmm3, 112(%rsp)
        movdqa  %xmm4, 128(%rsp)
        movdqa  %xmm5, 144(%rsp)
        movdqa  %xmm6, 160(%rsp)
        movdqa  %xmm7, 176(%rsp)
        mov     %r11d, %edi
        call    qor_dyn_resolve
        mov     %rax, %r11
        mov     0(%rsp), %rdi
        mov     8(%rsp), %rsi
        mov     16(%rsp), %rdx
        mov     24(%rsp), %rcx
        mov     32(%rsp), %r8
        mov     40(%rsp), %r9
        mov     48(%rsp), %rax
        movdqa  64(%rsp), %xmm0
        movdqa  80(%rsp), %xmm1
        movdqa  96(%rsp), %xmm2
        movdqa  112(%rsp), %xmm3
        movdqa  128(%rsp), %xmm4
        movdqa  144(%rsp), %xmm5
        movdqa  160(%rsp), %xmm6
        movdqa  176(%rsp), %xmm7
        leave
        jmp     *%r11
        .size   qor_dyn_resolve_common, . - qor_dyn_resolve_common

// The table, one entry per function (qor_dyn_index counted them), zero
// until the function is resolved.
        .bss
        .balign 8
        .globl  qor_dyn_slots
        .hidden qor_dyn_slots
qor_dyn_slots:
        .zero   8 * qor_dyn_index

        .section .note.GNU-stack, "", @progbits
