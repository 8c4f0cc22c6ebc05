#pragma once
// The plug-in's identity, the meaning of the tool-mask bits, the process-wide
// settings written by the factory's load, and the path helpers.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kopravel::ofx {

namespace identity {
inline constexpr const char* kIdentifier = "com.kopravel.halation.v7";
inline constexpr const char* kLabel = "Kopravel Halation";
inline constexpr const char* kDescription =
    "Kopravel Halation OFX Plugin is a tool for create realistic film halation emulation.";
inline constexpr const char* kVersionLabel = "v7";
inline constexpr int kVersionMajor = 7;
inline constexpr int kVersionMinor = 4;
inline constexpr int kVersionMicro = 0;
inline constexpr int kVersionBuild = 614;
inline constexpr const char* kGrouping = "Film Emulation";
inline constexpr std::uint32_t kToolMask = 1541;  // 0x605
inline constexpr std::uint32_t kMainTool = 512;   // 0x200, Halation
#ifdef KOPRAVEL_BACKEND_CUDA
inline constexpr const char* kDeliverable = "KopravelHalationCuda_x86_64_v7";
#else
inline constexpr const char* kDeliverable = "KopravelHalationOpenCL_x86_64_v7";
#endif
}  // namespace identity

// "Kopravel Halation 7.4.0", assembled from the label and the version parts.
std::string display_label();

// Tool-mask bits.
namespace tool {
inline constexpr std::uint32_t input = 0x1;
inline constexpr std::uint32_t input_camera = 0x2;
inline constexpr std::uint32_t input_ca_reduction = 0x4;
inline constexpr std::uint32_t film_profile = 0x8;
inline constexpr std::uint32_t film_expand = 0x10;
inline constexpr std::uint32_t film_print = 0x20;
inline constexpr std::uint32_t print_media = 0x40;
inline constexpr std::uint32_t color_head = 0x80;
inline constexpr std::uint32_t grain = 0x100;
inline constexpr std::uint32_t halation = 0x200;
inline constexpr std::uint32_t halation_variant = 0x400;
inline constexpr std::uint32_t bloom = 0x800;
inline constexpr std::uint32_t vignette = 0x1000;
inline constexpr std::uint32_t monitor_colors = 0x2000;
inline constexpr std::uint32_t film_breath = 0x4000;
inline constexpr std::uint32_t gate_weave = 0x8000;
inline constexpr std::uint32_t output = 0x10000;
inline constexpr std::uint32_t export_tool = 0x20000;
inline constexpr std::uint32_t film_compression = 0x40000;
inline constexpr std::uint32_t input_developer = 0x80000;
inline constexpr std::uint32_t film_damage = 0x100000;
inline constexpr std::uint32_t overscan = 0x200000;
inline constexpr std::uint32_t blur = 0x40000000;
inline constexpr std::uint32_t color_checker = 0x80000000;
}  // namespace tool

// Process-wide settings. Written only by the factory's load, read during renders.
namespace settings {
extern std::atomic<std::int32_t> host_type;
extern std::atomic<bool> camera_input_enabled;
extern std::atomic<bool> dvr_spaces_enabled;
extern std::atomic<std::int32_t> false_color_overlay_type;
// Sets the kernel cache folder (load: container path + "/opencl_cache").
void set_kernel_cache_path(const std::string& path);
}  // namespace settings

// Environment variable that points the installation (bundle) folder elsewhere,
// for tests and packagers running from a build tree.
inline constexpr const char* kInstallationPathVariable = "KOPRAVEL_INSTALLATION_PATH";

// The bundle folder: $KOPRAVEL_INSTALLATION_PATH when set, else the bundle that holds the
// loaded plug-in library (hosts load bundles from OFX_PLUGIN_PATH and their own folders), else
// "/usr/OFX/Plugins/<deliverable>.ofx.bundle" (code outside a bundle, e.g. a test program).
std::string get_installation_path();

// The bundle folder of a library path "<bundle>/Contents/Linux-x86-64/<name>.ofx"; empty when
// the path does not have that layout.
std::string bundle_of_library(const std::string& library);

// The bundle folder of the loaded plug-in library that holds this code ("" outside a bundle).
const std::string& loaded_bundle();

// The GPU library path handed to the LUT-building application: the CUDA module
// (<bundle>/Contents/Resources/default.fatbin) in the CUDA build, empty in the OpenCL build.
std::string get_gpu_lib_path();

// Fills `out` with the embedded kernel program text and returns the FNV-1a
// hash of its bytes. Defined by the kernel program library.
std::uint64_t get_kernel_source(std::string& out);

// The kernel program in parts, each a program of its own (the common layer and the kernels of a
// group of stages), in the order of the program's main file; defined by the kernel program
// library.
struct KernelPart {
    std::string name;
    std::uint64_t hash = 0;            // FNV-1a hash of the part's text
    std::vector<std::string> kernels;  // the kernels it defines, sorted
};
const std::vector<KernelPart>& kernel_parts();
// Fills `out` with the text of part `part` and returns its hash; throws std::out_of_range for a
// part that does not exist.
std::uint64_t get_kernel_part_source(std::size_t part, std::string& out);
// The part that defines a kernel, or -1 when none does.
int find_kernel_part(const std::string& kernel_name);

// A copy of the kernel cache folder. Empty until load has set the user's
// cache folder: programs are then built in memory only.
std::string get_kernel_cache_path();

}  // namespace kopravel::ofx
