#pragma once
// Soft compression of the highlights before the film stock.

#include "kopravel/effects/Stage.h"

namespace kopravel {

class FilmCompression : public StageKernel {
public:
    FilmCompression(const void* command_queue, const State& state, const TexturePtr& source,
                    const TexturePtr& destination,
                    bool wait_until_completed = kDefaultWaitUntilCompleted,
                    const std::string& library_path = {});

protected:
    void bind(ArgBinder& args) override;
};

}  // namespace kopravel
