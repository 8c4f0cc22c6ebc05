/* The eight 65-point 3D LUT blobs, back to back: a 16-byte header (edge size and
   channel count as 64-bit words), then the cells. kprv_lutN_data marks the cells. */
.macro KPRV_LUT n
    .globl kprv_lut\n
    .hidden kprv_lut\n
    .globl kprv_lut\n\()_data
    .hidden kprv_lut\n\()_data
kprv_lut\n:
    .incbin "lut\n\().bin", 0, 16
kprv_lut\n\()_data:
    .incbin "lut\n\().bin", 16
.endm

    .section .rodata.kprv_luts, "a"
    .balign 16
    KPRV_LUT 0
    KPRV_LUT 1
    KPRV_LUT 2
    KPRV_LUT 3
    KPRV_LUT 4
    KPRV_LUT 5
    KPRV_LUT 6
    KPRV_LUT 7
    .section .note.GNU-stack, "", @progbits
