/* Film-damage sprite libraries. */
#include "pack.inc"
    KPRV_PACK dust
    KPRV_PACK hairs
    KPRV_PACK scratches
    .section .note.GNU-stack, "", @progbits
