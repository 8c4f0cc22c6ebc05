/*
 * A picture stage with no fields of its own: it supplies only the binding of its kernel arguments
 * and inherits state handling and the running of the pass from StageKernel.
 */
#pragma once
// Black and white point expansion.

#include <memory>

#include "kopravel/effects/Stage.h"

namespace kopravel {

class FilmExpandKernel : public StageKernel {
public:
    FilmExpandKernel(const void* command_queue, const State& state, const TexturePtr& source,
                     const TexturePtr& destination,
                     bool wait_until_completed = kDefaultWaitUntilCompleted,
                     const std::string& library_path = {});

protected:
    void bind(ArgBinder& args) override;
};

}  // namespace kopravel
