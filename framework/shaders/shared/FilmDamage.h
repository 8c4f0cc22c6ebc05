/*
 * Builds six kernels from one macro body, differing only in how many sprites they take. Each reads
 * the picture once into a running colour, hands it through patch_color_one for one sprite after
 * another and writes the result once, so a later sprite works on what the earlier ones left.
 */
#ifndef KOPRAVEL_SHADERS_FILM_DAMAGE_H
#define KOPRAVEL_SHADERS_FILM_DAMAGE_H
// Film damage: one pass lays one to six sprites over the picture, in argument order.
// Arguments: the picture in and out, then per sprite its texture and its parameter
// record, last the damage mask (1 x 1: none).

#include "shared/KernelUtils.h"

#include "shared/FilmPatch.h"

// The leading comma lets these groups follow outTexture and each other without separators. Pasting
// the index gives each group its own names: 2 yields patch2 and params2.
#define KPRV_PATCH_ARGS(k) , KPRV_TEXTURE2D_READ patch##k, KPRV_GLOBAL const patch_params_t* params##k
// Relies on the names tex, c and damage_mask from the body of KPRV_PATCH_KERNEL, so a rename there
// must be repeated here.
#define KPRV_PATCH_DRAW(k) c = patch_color_one(tex.gid, tex.size, c, patch##k, damage_mask, params##k);

// Commas inside ARGS appear only after the macro's own arguments have been split, so a whole
// parameter list counts as one argument.
#define KPRV_PATCH_KERNEL(name, ARGS, DRAWS)                                                     \
    KPRV_KERNEL void name(KPRV_TEXTURE2D_READ inTexture, KPRV_TEXTURE2D_WRITE outTexture ARGS, \
                          KPRV_TEXTURE2D_READ damage_mask) {                                    \
        Texel2d tex = KPRV_TEXEL2D(outTexture);                                                 \
        if (!get_texel_boundary(tex)) return;                                                   \
        float4 c = sampled_color(inTexture, tex.size, tex.gid);                                 \
        DRAWS                                                                                   \
        write_image(outTexture, c, tex.gid);                                                    \
    }

// Both lists must use the same indices: a draw without its arguments does not compile, and
// arguments without a draw leave that sprite out of the picture. The order of the draws is the
// stacking order.
KPRV_PATCH_KERNEL(kernel_kopravel_patch01_overlay, KPRV_PATCH_ARGS(0), KPRV_PATCH_DRAW(0))
KPRV_PATCH_KERNEL(kernel_kopravel_patch02_overlay, KPRV_PATCH_ARGS(0) KPRV_PATCH_ARGS(1),
                  KPRV_PATCH_DRAW(0) KPRV_PATCH_DRAW(1))
KPRV_PATCH_KERNEL(kernel_kopravel_patch03_overlay,
                  KPRV_PATCH_ARGS(0) KPRV_PATCH_ARGS(1) KPRV_PATCH_ARGS(2),
                  KPRV_PATCH_DRAW(0) KPRV_PATCH_DRAW(1) KPRV_PATCH_DRAW(2))
KPRV_PATCH_KERNEL(kernel_kopravel_patch04_overlay,
                  KPRV_PATCH_ARGS(0) KPRV_PATCH_ARGS(1) KPRV_PATCH_ARGS(2) KPRV_PATCH_ARGS(3),
                  KPRV_PATCH_DRAW(0) KPRV_PATCH_DRAW(1) KPRV_PATCH_DRAW(2) KPRV_PATCH_DRAW(3))
KPRV_PATCH_KERNEL(kernel_kopravel_patch05_overlay,
                  KPRV_PATCH_ARGS(0) KPRV_PATCH_ARGS(1) KPRV_PATCH_ARGS(2) KPRV_PATCH_ARGS(3)
                      KPRV_PATCH_ARGS(4),
                  KPRV_PATCH_DRAW(0) KPRV_PATCH_DRAW(1) KPRV_PATCH_DRAW(2) KPRV_PATCH_DRAW(3)
                      KPRV_PATCH_DRAW(4))
KPRV_PATCH_KERNEL(kernel_kopravel_patch06_overlay,
                  KPRV_PATCH_ARGS(0) KPRV_PATCH_ARGS(1) KPRV_PATCH_ARGS(2) KPRV_PATCH_ARGS(3)
                      KPRV_PATCH_ARGS(4) KPRV_PATCH_ARGS(5),
                  KPRV_PATCH_DRAW(0) KPRV_PATCH_DRAW(1) KPRV_PATCH_DRAW(2) KPRV_PATCH_DRAW(3)
                      KPRV_PATCH_DRAW(4) KPRV_PATCH_DRAW(5))

#endif
