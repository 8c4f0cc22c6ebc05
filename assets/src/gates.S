/* Film-gate style and perforation frames, one pack per gate. */
#include "pack.inc"
    KPRV_PACK gate1
    KPRV_PACK gate2
    KPRV_PACK gate3
    KPRV_PACK gate4
    KPRV_PACK gate5
    KPRV_PACK gate6
    KPRV_PACK gate7
    .section .note.GNU-stack, "", @progbits
