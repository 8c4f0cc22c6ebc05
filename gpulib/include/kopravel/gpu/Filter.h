#pragma once
// An ordered chain of kernels and nested filters run from one source texture
// to one destination texture over two intermediate (ping-pong) textures.

#include <memory>
#include <string>
#include <vector>

#include "kopravel/gpu/Kernel.h"

namespace kopravel {

class Filter;

namespace impl {
struct Item {
    std::shared_ptr<kopravel::Kernel> kernel;
    std::shared_ptr<kopravel::Filter> filter;
    bool enabled = true;
    bool emplace = false;  // nested filters only
};

struct FilterImlp {
    const void* command_queue = nullptr;
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
    bool wait_until_completed = false;
    std::string library_path;
    std::vector<std::shared_ptr<Item>> items;
    std::shared_ptr<TextureHolder> pair[2];  // ping, pong
};
}  // namespace impl

class Filter : public std::enable_shared_from_this<Filter> {
public:
    using Ptr = std::shared_ptr<Filter>;

    Filter(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination,
           bool wait_until_completed = kDefaultWaitUntilCompleted,
           const std::string& library_path = {});
    virtual ~Filter();

    virtual void process();
    virtual void process(const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool emplace);
    // Runs the enabled items in order. With emplace every item writes into the
    // destination (only for kernels that read nothing but their own texel).
    virtual void process(bool emplace);
    virtual std::shared_ptr<TextureHolder> get_source() const;
    virtual std::shared_ptr<TextureHolder> get_destination() const;
    virtual void set_source(const std::shared_ptr<TextureHolder>& source);
    virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);

    Filter& add(const std::shared_ptr<Kernel>& kernel, bool enabled = true, bool emplace = false);
    Filter& add(const std::shared_ptr<Filter>& filter, bool enabled = true, bool emplace = false);
    bool set_enabled(int index, bool enabled);
    bool set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled);
    // Whether the kernel is an item of the chain and enabled.
    bool is_enabled(const std::shared_ptr<Kernel>& kernel) const;
    int get_index(const std::shared_ptr<Kernel>& kernel) const;
    std::size_t size() const;

    std::string get_name() const;
    void set_name(const std::string& name) { name_ = name; }
    const void* get_command_queue() const;

protected:
    std::string name_;
    std::shared_ptr<impl::FilterImlp> impl_;
};

}  // namespace kopravel
