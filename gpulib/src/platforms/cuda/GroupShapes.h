#pragma once
// The group shapes of the CUDA module's kernels that work in fixed groups
// (KPRV_KERNEL_GROUP). A module keeps only such a kernel's thread count, so
// the build derives this table from the same kernel program the module is
// compiled from (framework/tools/group_shapes.py); the launch gives these
// kernels blocks of exactly their shape.

#include <cstring>
#include <span>

namespace kopravel::cuda {

struct GroupShape {
    const char* kernel;
    unsigned int x;
    unsigned int y;
};

// Every fixed-group kernel of the module, by name (empty when the build had no nvcc).
std::span<const GroupShape> fixed_group_shapes();

// The shape of a kernel's fixed group; null when the kernel has none.
inline const GroupShape* fixed_group_shape(const char* kernel) {
    for (const GroupShape& shape : fixed_group_shapes())
        if (std::strcmp(shape.kernel, kernel) == 0) return &shape;
    return nullptr;
}

}  // namespace kopravel::cuda
