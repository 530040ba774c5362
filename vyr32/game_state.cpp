/*
 * Reads and sets the calling thread's floating-point control state, and calls a function with a
 * chosen stack misalignment through a hand-written 32-bit thunk. The state functions act only on
 * the thread that runs them.
 */
#include "vyr32/game_state.h"

// Written out by hand: a compiler keeps ESP aligned at every call it emits,
// which is exactly what must not happen here.
extern "C" uint32_t vyr32_misaligned_thunk(const void* function, const uint32_t* args,
                                           uint32_t count, uint32_t misalign, uint32_t* esp_at_call,
                                           VYR32_X87_VALUE* st0);

// For 3 arguments and a misalign of 4, the room is 16 + 12 = 28 bytes, which leaves ESP 4 past a
// multiple of 16. ESP is restored from EBP, so it does not matter that the callee popped its
// arguments. After the call only ECX is used, which keeps EAX as the answer.
asm(R"(
    .text
    .globl _vyr32_misaligned_thunk
    .def _vyr32_misaligned_thunk; .scl 2; .type 32; .endef
_vyr32_misaligned_thunk:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl 20(%ebp), %edx
    # Room for the arguments in whole 16s, plus (16 - misalign) mod 16, below
    # an aligned ESP: ESP then sits misalign bytes past a multiple of 16.
    leal 15(,%ecx,4), %ebx
    andl $-16, %ebx
    movl $16, %edi
    subl %edx, %edi
    andl $15, %edi
    addl %edi, %ebx
    andl $-16, %esp
    subl %ebx, %esp
    xorl %edi, %edi
1:  cmpl %ecx, %edi
    je 2f
    movl (%esi,%edi,4), %eax
    movl %eax, (%esp,%edi,4)
    incl %edi
    jmp 1b
2:  movl 24(%ebp), %eax
    testl %eax, %eax
    je 3f
    movl %esp, (%eax)
3:  call *8(%ebp)
    movl 28(%ebp), %ecx
    testl %ecx, %ecx
    je 4f
    fstpt (%ecx)
4:  leal -12(%ebp), %esp
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

extern "C" {

VYR32_API void vyr32_fp_state(VYR32_FP_STATE* out) {
    uint16_t control = 0;
    uint32_t mxcsr = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    out->x87_control = control;
    out->mxcsr = mxcsr;
}

VYR32_API void vyr32_set_fp_state(const VYR32_FP_STATE* state) {
    uint16_t control = state->x87_control;
    // Drops the sticky flags and keeps the control bits: 0x1F81 is loaded as 0x1F80.
    uint32_t mxcsr = state->mxcsr & ~VYR32_MXCSR_FLAGS;
    asm volatile("fnclex");
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
    asm volatile("fldcw %0" : : "m"(control));
}

VYR32_API uint32_t vyr32_call_misaligned(const void* function, const uint32_t* args, uint32_t count,
                                         uint32_t misalign, VYR32_X87_VALUE* st0,
                                         uint32_t* esp_at_call) {
    // The mask brings the offset into 0 to 15, so 20 acts as 4.
    return vyr32_misaligned_thunk(function, args, count, misalign & 15, esp_at_call, st0);
}
}
