/* False-colour legend pictures and colour-checker reference values. */
#include "pack.inc"
    KPRV_PACK overlay_gradient
    KPRV_PACK overlay_scale

    .section .rodata.kprv_charts, "a"
    .balign 16
    .globl kprv_charts
    .hidden kprv_charts
    .globl kprv_charts_end
    .hidden kprv_charts_end
kprv_charts:
    .incbin "charts.bin"
kprv_charts_end:
    .section .note.GNU-stack, "", @progbits
