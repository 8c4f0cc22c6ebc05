#pragma once
// A Function from a source texture to a destination texture. Arguments 0 and
// 1 are the source and destination; subclasses bind theirs in order from index
// 2 on in setup() (ArgBinder args(encoder, 2)), composite kernels may instead
// set setup_handler on a child.

#include <functional>
#include <memory>
#include <string>

#include "kopravel/gpu/ArgBinder.h"
#include "kopravel/gpu/Command.h"

namespace kopravel {

// The part of the full frame a kernel renders, normalised to the frame.
struct Region {
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
    };
    Point origin{0.0f, 0.0f};
    Point size{1.0f, 1.0f};
};

namespace impl {
struct Kernel {
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
    std::shared_ptr<Region> region;
};
}  // namespace impl

class Kernel : public Function {
public:
    using Ptr = std::shared_ptr<Kernel>;
    using SetupHandler = std::function<CommandEncoder::Size(CommandEncoder&)>;

    Kernel(const void* command_queue, const std::string& kernel_name,
           const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination,
           bool wait_until_completed = kDefaultWaitUntilCompleted,
           const std::string& library_path = {});
    ~Kernel() override;

    virtual void process(const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination);
    // Binds source (index 0) and destination (next index) when present, calls
    // setup(), and covers the destination (else the source, else
    // get_encoder_size()).
    virtual void process();
    // Binds the kernel's own arguments (index 2 on); calls setup_handler when set.
    virtual void setup(CommandEncoder& encoder);
    virtual std::shared_ptr<TextureHolder> get_source() const;
    virtual std::shared_ptr<TextureHolder> get_destination() const;
    virtual void set_source(const std::shared_ptr<TextureHolder>& source);
    virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);
    virtual std::shared_ptr<Region> get_region() const;
    // Extent of a kernel without textures; the default throws.
    virtual CommandEncoder::Size get_encoder_size() const;

    void set_region(const std::shared_ptr<Region>& region);

    SetupHandler setup_handler;
    // The kernel computes a row of the encoder's get_lanes() texels per work item (a lane-row
    // kernel, gpu/kernels/lanes.h): the launch covers the destination's width divided by them.
    bool lane_rows = false;

protected:
    std::shared_ptr<impl::Kernel> kernel_;
};

// Copy, resampling bilinearly when the sizes differ ("kernel_kopravel_pass").
class PassKernel : public Kernel {
public:
    PassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination,
               bool wait_until_completed = kDefaultWaitUntilCompleted,
               const std::string& library_path = {});
};

// Interpolating resize; mode is a KPRV_InterpolationMode (0..3).
class ResampleKernel : public Kernel {
public:
    ResampleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, int mode,
                   bool wait_until_completed = kDefaultWaitUntilCompleted,
                   const std::string& library_path = {});

    // The kernel name of a mode; throws std::out_of_range outside 0..3.
    static const std::string& kernel_name(int mode);
};

}  // namespace kopravel
