#include "kopravel/assets/PatchBundle.h"

#include <map>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <random>

namespace kopravel {

namespace impl {

class PatchBundleImpl {
public:
    states::PatchState state;
    std::vector<std::int32_t> modes;
    // The library, grouped on first use (see grouped()).
    ImageTable images;
    std::once_flag grouping;
    std::map<std::uint64_t, std::vector<std::shared_ptr<const states::PatchImage>>> groups;
    std::vector<std::uint64_t> sizes;
    std::uint64_t max_per_size = 0;

    const PatchBundleImpl& grouped();

private:
    void build_groups();
};

}  // namespace impl

namespace {

struct Decoded {
    std::size_t file = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t channels = 0;
};

// Decodes every file once to learn its size; files that do not decode are left out.
std::vector<Decoded> decode_sizes(const ImageTable& images) {
    std::vector<Decoded> decoded;
    decoded.reserve(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const EncodedImage file = images[i];
        if (file.empty()) continue;
        cv::Mat image;
        try {
            const cv::Mat buffer(1, static_cast<int>(file.size()), CV_8UC1,
                                 const_cast<std::uint8_t*>(file.data()));
            image = cv::imdecode(buffer, cv::IMREAD_UNCHANGED);
        } catch (const cv::Exception&) {
            continue;
        }
        if (image.empty()) continue;
        decoded.push_back({i, static_cast<std::uint64_t>(image.cols),
                           static_cast<std::uint64_t>(image.rows),
                           static_cast<std::uint64_t>(image.channels())});
    }
    return decoded;
}

}  // namespace

PatchBundle::PatchBundle(const states::PatchState& state, const ImageTable& images,
                         const std::vector<std::int32_t>& modes, std::uint64_t max_per_size)
    : impl_(std::make_unique<impl::PatchBundleImpl>()) {
    impl_->state = state;
    impl_->modes = modes;
    impl_->images = images;
    impl_->max_per_size = max_per_size;
}

// Decoding the library takes most of a second for the built-in types, and a bundle's state and
// modes are wanted (for every new film state) far more often than its images, which only the
// damage stage draws: the library is decoded and grouped once, on the first query of its sizes
// or images.
const impl::PatchBundleImpl& impl::PatchBundleImpl::grouped() {
    std::call_once(grouping, [this] { build_groups(); });
    return *this;
}

void impl::PatchBundleImpl::build_groups() {
    const std::uint64_t key = state.get_key();

    // Every pass over the library sees the same decode results, so one decode serves all.
    const std::vector<Decoded> decoded = decode_sizes(images);
    auto pass = [&]() {
        std::uint64_t added = 0;
        for (const Decoded& item : decoded) {
            auto& group = groups[item.width * item.height];
            if (group.size() >= max_per_size) continue;
            auto image = std::make_shared<states::PatchImage>();
            image->bundle_key = key;
            image->encoded.assign(images[item.file].begin(), images[item.file].end());
            image->width = item.width;
            image->height = item.height;
            image->channels = item.channels;
            group.push_back(std::move(image));
            ++added;
        }
        return added;
    };

    pass();
    std::uint64_t largest = 0;
    for (const auto& [area, group] : groups)
        largest = std::max<std::uint64_t>(largest, group.size());
    max_per_size = std::min(max_per_size, largest);

    auto any_short = [&]() {
        for (const auto& [area, group] : groups)
            if (group.size() < max_per_size) return true;
        return false;
    };
    // Fill short groups with repeats; stop as soon as a pass adds nothing.
    while (any_short()) {
        if (pass() == 0) break;
    }

    std::random_device device;
    for (auto& [area, group] : groups) {
        std::mt19937 engine(device());
        for (std::size_t i = group.size(); i > 1; --i) {
            std::uniform_int_distribution<std::size_t> pick(0, i - 1);
            std::swap(group[i - 1], group[pick(engine)]);
        }
        sizes.push_back(area);
    }
}

PatchBundle::~PatchBundle() = default;

const states::PatchState& PatchBundle::get_state() const { return impl_->state; }

std::vector<std::int32_t> PatchBundle::get_modes() const { return impl_->modes; }

std::vector<std::uint64_t> PatchBundle::get_sizes() const { return impl_->grouped().sizes; }

std::uint64_t PatchBundle::get_count(std::uint64_t area) const {
    const auto& groups = impl_->grouped().groups;
    const auto it = groups.find(area);
    return it == groups.end() ? 0 : it->second.size();
}

PatchBundle::ImagePtr PatchBundle::get_image(std::uint64_t area, std::uint64_t index) const {
    static const ImagePtr empty;
    const auto& groups = impl_->grouped().groups;
    const auto it = groups.find(area);
    if (it == groups.end() || it->second.empty()) return empty;
    return it->second[index % it->second.size()];
}

std::uint64_t PatchBundle::get_max_per_size() const { return impl_->grouped().max_per_size; }

}  // namespace kopravel
