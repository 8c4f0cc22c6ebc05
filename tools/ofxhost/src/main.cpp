// kopravel-ofxhost: renders an image or the frames of a video through an OpenFX plug-in, or
// describes the plug-in.
#include <kopravel/ofxhost/Host.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using kopravel::ofxhost::Host;
using kopravel::ofxhost::Props;
using kopravel::ofxhost::RgbaImage;

// Printed to standard error by main whenever parse returns false, both for a bad command line and
// for a plain request for help.
const char* kUsage =
    "Usage: kopravel-ofxhost BUNDLE [options]\n"
    "  BUNDLE                 the .ofx.bundle folder or the .ofx file\n"
    "  --describe             print the plug-in's identity, clips and parameters\n"
    "  --input FILE           image (PNG, TIFF, EXR, JPEG ...) or video to render\n"
    "  --output FILE          result: an image; for a video a video file (.mp4, .avi, .mkv, .mov)\n"
    "                         or a numbered pattern such as out_%04d.png\n"
    "  --side-by-side FILE    also write the source and the result next to each other\n"
    "  --param NAME=VALUE     set a parameter before rendering (repeatable)\n"
    "  --frames A-B           render only frames A to B of a video (first frame 0)\n"
    "  --width N              scale every input picture to N pixels wide first (the height\n"
    "                         keeps the aspect ratio)\n"
    "  --opencl               render with the host's OpenCL queue and buffers\n"
    "  --host-name NAME       the host name the plug-in sees (e.g. DaVinciResolveLite)\n"
    "  --context NAME         filter (default) or general\n"
    "  --plugin N             the N-th plug-in of the library (default 0)\n"
    "  --clip NAME=FILE       a picture for another input clip (e.g. Mask=mask.png); optional\n"
    "                         clips stay unconnected without one\n"
    "  --no-string-choice     be a host without string-choice parameters\n"
    "  --no-key-functions     be a host whose parameters have no key functions\n"
    "  --row-padding N        N extra bytes after every image row (negative: rows shorter than\n"
    "                         the image, as a faulty host announces them)\n"
    "  --downward-rows        image rows run downwards in memory (negative row bytes)\n"
    "  --image-depth DEPTH    make the images 8-bit, 16-bit, half or float whatever the clips\n"
    "                         announce\n"
    "  --report FILE.json     write the render time of every frame (machine-readable)\n";

// Holds the command line as parsed. An empty string, an empty optional or a zero width means the
// option was not given, and run tests for exactly that. The params and clips vectors keep command
// line order, which matters for params because run applies them one after the other.
struct Args {
    std::string bundle;
    bool describe = false;
    std::string input, output, side;
    std::vector<std::pair<std::string, std::string>> params;
    std::optional<std::pair<int, int>> frames;
    int width = 0;  // 0: as read
    bool opencl = false;
    std::string host_name;
    std::string context = kOfxImageEffectContextFilter;
    int plugin = 0;
    std::vector<std::pair<std::string, std::string>> clips;
    bool no_string_choice = false;
    bool no_key_functions = false;
    int row_padding = 0;
    bool downward_rows = false;
    std::string image_depth;  // empty: as the clips announce
    std::string report;
};

// Returns false in two cases that main tells apart by the error text: a message means a bad
// command line, an empty one means help was asked for. A repeated single-value option overwrites
// the earlier value, while --param and --clip add up.
bool parse(int argc, char** argv, Args& a, std::string& error) {
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        // Takes the following argument as the value and moves the loop index past it. It does not
        // look at the value's first character, so "--row-padding -64" yields -64 instead of being
        // read as another option.
        auto next = [&](std::string& out) {
            if (k + 1 >= argc) {
                error = arg + " needs a value.";
                return false;
            }
            out = argv[++k];
            return true;
        };
        std::string v;
        if (arg == "--describe")
            a.describe = true;
        else if (arg == "--opencl")
            a.opencl = true;
        else if (arg == "--no-string-choice")
            a.no_string_choice = true;
        else if (arg == "--no-key-functions")
            a.no_key_functions = true;
        else if (arg == "--downward-rows")
            a.downward_rows = true;
        else if (arg == "--row-padding") {
            if (!next(v)) return false;
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // The end pointer must reach the terminator, so "12abc" is refused. A number too big
            // for long comes back from strtol as its limit value and fails the range test, which
            // also makes the narrowing to int below lossless.
            if (v.empty() || *end != '\0' || n < -65536 || n > 65536) {
                error =
                    "--row-padding expects a number of bytes from -65536 to 65536, got " + v + ".";
                return false;
            }
            a.row_padding = int(n);
        } else if (arg == "--image-depth") {
            if (!next(v)) return false;
            // Maps the short and long spellings to the OpenFX depth strings, so a.image_depth
            // holds a name the host can use directly: "8" and "8-bit" both give kOfxBitDepthByte.
            const std::map<std::string, const char*> depths = {
                {"8", kOfxBitDepthByte},    {"8-bit", kOfxBitDepthByte},
                {"16", kOfxBitDepthShort},  {"16-bit", kOfxBitDepthShort},
                {"half", kOfxBitDepthHalf}, {"float", kOfxBitDepthFloat}};
            const auto found = depths.find(v);
            if (found == depths.end()) {
                error = "--image-depth expects 8, 16, half or float, got " + v + ".";
                return false;
            }
            a.image_depth = found->second;
        } else if (arg == "--report") {
            if (!next(a.report)) return false;
        } else if (arg == "--clip") {
            if (!next(v)) return false;
            const auto eq = v.find('=');
            // Name and file must both be non-empty. The split is at the first equals sign, so
            // "Mask=a=b.png" gives the clip Mask and the file "a=b.png".
            if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) {
                error = "--clip expects NAME=FILE, got " + v + ".";
                return false;
            }
            a.clips.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (arg == "--input") {
            if (!next(a.input)) return false;
        } else if (arg == "--output") {
            if (!next(a.output)) return false;
        } else if (arg == "--side-by-side") {
            if (!next(a.side)) return false;
        } else if (arg == "--host-name") {
            if (!next(a.host_name)) return false;
        } else if (arg == "--context") {
            if (!next(v)) return false;
            if (v == "filter")
                a.context = kOfxImageEffectContextFilter;
            else if (v == "general")
                a.context = kOfxImageEffectContextGeneral;
            else {
                error = "Unknown context " + v + ".";
                return false;
            }
        } else if (arg == "--plugin") {
            if (!next(v)) return false;
            a.plugin = std::atoi(v.c_str());
        } else if (arg == "--param") {
            if (!next(v)) return false;
            const auto eq = v.find('=');
            // Unlike --clip, an empty value is accepted here, so "Name=" sets the parameter to
            // empty text. Later equals signs stay part of the value.
            if (eq == std::string::npos || eq == 0) {
                error = "--param expects NAME=VALUE, got " + v + ".";
                return false;
            }
            a.params.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (arg == "--frames") {
            if (!next(v)) return false;
            int x = 0, y = 0;
            char dash = 0;
            // Reads number, one character, number. "10-20" gives x = 10, dash = '-', y = 20. A
            // lone "5" fills only one field and "20-10" fails y < x, so both are refused. Equal
            // ends, as in "7-7", select a single frame.
            if (std::sscanf(v.c_str(), "%d%c%d", &x, &dash, &y) != 3 || dash != '-' || x < 0 ||
                y < x) {
                error = "--frames expects A-B with 0 <= A <= B, got " + v + ".";
                return false;
            }
            a.frames = std::make_pair(x, y);
        } else if (arg == "--width") {
            std::string v;
            if (!next(v)) return false;
            char* end = nullptr;
            const long w = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || w < 1 || w > 65536) {
                error = "--width expects a width of 1 to 65536 pixels, got " + v + ".";
                return false;
            }
            a.width = int(w);
        } else if (arg == "-h" || arg == "--help") {
            // The empty error tells main to print the usage and exit with 0. Returning at once
            // means help works without a bundle and skips the checks after the loop.
            error.clear();
            return false;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "Unknown option " + arg + ".";
            return false;
        } else if (a.bundle.empty())
            a.bundle = arg;
        else {
            error = "Unexpected argument " + arg + ".";
            return false;
        }
    }
    // These checks wait until all arguments are read, because options may come in any order and
    // before or after the bundle.
    if (a.bundle.empty()) {
        error = "No bundle given.";
        return false;
    }
    // --describe and --input may be combined; run then prints the description first and renders
    // afterwards.
    if (!a.describe && a.input.empty()) {
        error = "Nothing to do: give --describe or --input.";
        return false;
    }
    if (!a.input.empty() && a.output.empty() && a.side.empty()) {
        error = "--input needs --output or --side-by-side.";
        return false;
    }
    return true;
}

// Gives the extension with its dot in lower case, so "Clip.MP4" becomes ".mp4". The lambda takes
// unsigned char because tolower is undefined for negative char values.
std::string lower_ext(const std::string& path) {
    std::string e = std::filesystem::path(path).extension().string();
    std::transform(e.begin(), e.end(), e.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return e;
}

// Goes by the name alone, without opening the file. run uses it to skip the still image reader for
// the input and to choose between one video file and numbered images for each output.
bool is_video_name(const std::string& path) {
    const std::string e = lower_ext(path);
    return e == ".mp4" || e == ".avi" || e == ".mkv" || e == ".mov" || e == ".m4v" || e == ".webm";
}

// OpenCV picture (top-down, BGR[A], any depth) -> float RGBA, rows bottom-up.
RgbaImage to_rgba(const cv::Mat& in) {
    cv::Mat f;
    double scale = 1.0;
    // Integer samples are brought to the range 0 to 1, so an 8-bit 255 and a 16-bit 65535 both
    // become 1.0. Other depths keep their values, which lets float pictures carry values above 1.
    if (in.depth() == CV_8U)
        scale = 1.0 / 255.0;
    else if (in.depth() == CV_16U)
        scale = 1.0 / 65535.0;
    in.convertTo(f, CV_32F, scale);
    cv::Mat rgba;
    // The depth conversion comes first, so the alpha that cvtColor adds to grey and BGR pictures
    // is 1.0, the opaque value for float data. Other channel counts throw, which main turns into
    // exit code 7.
    switch (f.channels()) {
        case 1:
            cv::cvtColor(f, rgba, cv::COLOR_GRAY2RGBA);
            break;
        case 3:
            cv::cvtColor(f, rgba, cv::COLOR_BGR2RGBA);
            break;
        case 4:
            cv::cvtColor(f, rgba, cv::COLOR_BGRA2RGBA);
            break;
        default:
            throw std::runtime_error("Unsupported channel count " + std::to_string(f.channels()) +
                                     ".");
    }
    RgbaImage out(rgba.cols, rgba.rows);
    // Turns the picture upside down row by row: with 1080 rows, OpenCV row 0 lands in row 1079.
    // One pixel is four floats of 4 bytes, hence 16 bytes per column.
    for (int y = 0; y < rgba.rows; ++y)
        std::memcpy(out.at(0, rgba.rows - 1 - y), rgba.ptr<float>(y), size_t(rgba.cols) * 16);
    return out;
}

// The picture scaled to `width` pixels wide, the height by the aspect ratio (at least one row);
// unchanged for a width of 0.
cv::Mat scaled_to(const cv::Mat& in, int width) {
    // Returning the input hands back a matrix header that shares its pixels, so no picture data is
    // copied here.
    if (width <= 0 || width == in.cols) return in;
    // Scaling 1920x1080 to 640 wide gives 1080 * 640 / 1920 = 360 rows. For a very flat picture,
    // such as 1000x1 scaled to 100, the rounded height would be 0, which cv::resize refuses, so it
    // is raised to 1.
    const int height = std::max(1, int(std::lround(double(in.rows) * width / in.cols)));
    cv::Mat out;
    // Area averaging takes in all source pixels when shrinking and so avoids aliasing; the cubic
    // filter gives smoother results when enlarging.
    cv::resize(in, out, cv::Size(width, height), 0, 0,
               width < in.cols ? cv::INTER_AREA : cv::INTER_CUBIC);
    return out;
}

// float RGBA bottom-up -> OpenCV BGRA float, top-down.
cv::Mat to_mat(const RgbaImage& img) {
    // Reverses the row flip and channel order of to_rgba but not its scaling: values stay float
    // and are not clamped, so for_file decides on range and depth.
    cv::Mat rgba(img.height, img.width, CV_32FC4);
    for (int y = 0; y < img.height; ++y)
        std::memcpy(rgba.ptr<float>(y), img.at(0, img.height - 1 - y), size_t(img.width) * 16);
    cv::Mat bgra;
    cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
    return bgra;
}

// Converts for the file type: EXR and TIFF keep float RGBA, PFM and Radiance HDR float RGB,
// PNG 16-bit, others 8-bit without alpha.
cv::Mat for_file(const cv::Mat& bgra, const std::string& path, bool video) {
    // The input must be float BGRA as to_mat makes it. With video set, the extension no longer
    // matters and the result is 8-bit BGR, the layout the video writer in run is fed with.
    const std::string e = lower_ext(path);
    cv::Mat out;
    if (!video && (e == ".exr" || e == ".tif" || e == ".tiff")) return bgra;
    if (!video && (e == ".pfm" || e == ".hdr")) {
        cv::cvtColor(bgra, out, cv::COLOR_BGRA2BGR);
        return out;
    }
    if (!video && e == ".png") {
        // convertTo rounds and saturates, so 1.2 is stored as 65535 and a negative value as 0.
        // Alpha is kept here, unlike in the 8-bit path below.
        bgra.convertTo(out, CV_16U, 65535.0);
        return out;
    }
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    bgr.convertTo(out, CV_8U, 255.0);
    return out;
}

bool write_image(const std::string& path, const cv::Mat& bgra) {
    // OpenCV reports a failed write either by returning false or by throwing, for example for an
    // extension it has no encoder for. Both end up as false, so callers need one test only.
    try {
        return cv::imwrite(path, for_file(bgra, path, false));
    } catch (const cv::Exception& e) {
        std::cerr << "Cannot write " << path << ": " << e.what() << "\n";
        return false;
    }
}

std::string frame_name(const std::string& pattern, int frame) {
    // The pattern is used as a format string with exactly one int argument, so it must have passed
    // pattern_ok first. Pattern "out_%04d.png" with frame 7 gives "out_0007.png"; snprintf cuts
    // off a result longer than the buffer rather than writing past it.
    std::vector<char> buf(pattern.size() + 64);
    std::snprintf(buf.data(), buf.size(), pattern.c_str(), frame);
    return buf.data();
}

bool pattern_ok(const std::string& p) {
    // Exactly one integer conversion, nothing else.
    int conversions = 0;
    for (size_t k = 0; k < p.size(); ++k) {
        if (p[k] != '%') continue;
        // A doubled percent sign prints one literal percent and takes no argument, so both
        // characters are skipped and not counted.
        if (k + 1 < p.size() && p[k + 1] == '%') {
            ++k;
            continue;
        }
        // Steps over zero flag and width digits to the conversion letter. In "out_%04d.png" j
        // passes "04" and stops at d, which counts as one conversion. "%s", "%-5d" or a percent
        // sign at the end are refused.
        size_t j = k + 1;
        while (j < p.size() && (std::isdigit(static_cast<unsigned char>(p[j])) || p[j] == '0')) ++j;
        if (j >= p.size() || p[j] != 'd') return false;
        ++conversions;
        k = j;
    }
    // Without any conversion every frame would get the same file name; with two, snprintf would
    // read an argument that frame_name does not pass.
    return conversions == 1;
}

// Prints to standard output, while messages and errors in this program go to standard error, so
// the description can be redirected on its own. It shows the descriptors, so values given with
// --param do not appear.
void describe(Host& host) {
    Props d = host.effect_descriptor();
    std::cout << "Plug-in: " << host.plugin()->pluginIdentifier << " "
              << host.plugin()->pluginVersionMajor << "." << host.plugin()->pluginVersionMinor
              << "\n";
    std::cout << "  label: " << d.str(kOfxPropLabel) << "\n";
    std::cout << "  version: " << d.text(kOfxPropVersion) << " (" << d.str(kOfxPropVersionLabel)
              << ")\n";
    std::cout << "  grouping: " << d.str(kOfxImageEffectPluginPropGrouping) << "\n";
    std::cout << "  description: " << d.str(kOfxPropPluginDescription) << "\n";
    std::cout << "  contexts: " << d.text(kOfxImageEffectPropSupportedContexts) << "\n";
    std::cout << "  pixel depths: " << d.text(kOfxImageEffectPropSupportedPixelDepths) << "\n";
    std::cout << "  render thread safety: " << d.str(kOfxImageEffectPluginRenderThreadSafety)
              << "\n";
    std::cout << "  OpenCL render: " << d.str(kOfxImageEffectPropOpenCLRenderSupported) << "\n";
    std::cout << "  overlay: " << (host.has_overlay() ? "yes" : "no") << "\n";
    std::cout << "Clips:\n";
    for (const auto& c : host.clip_names()) {
        Props p = host.clip_descriptor(c);
        std::cout << "  " << c << ": components " << p.text(kOfxImageEffectPropSupportedComponents)
                  << (p.integer(kOfxImageClipPropOptional) ? ", optional" : "")
                  << (p.integer(kOfxImageClipPropIsMask) ? ", mask" : "") << "\n";
    }
    std::cout << "Parameters:\n";
    for (const auto& n : host.param_names()) {
        Props p = host.param_descriptor(n);
        std::string kind = p.str(kOfxParamPropType);
        // Drops the common 12-character prefix of the OpenFX type names, so "OfxParamTypeDouble"
        // is shown as "Double". A type without that prefix is printed in full.
        if (kind.rfind("OfxParamType", 0) == 0) kind = kind.substr(12);
        std::cout << "  " << n << " [" << kind << "] \"" << p.str(kOfxPropLabel) << "\"";
        if (p.has(kOfxParamPropDefault)) std::cout << " default=" << p.text(kOfxParamPropDefault);
        if (p.has(kOfxParamPropMin))
            std::cout << " range=[" << p.text(kOfxParamPropMin) << " .. "
                      << p.text(kOfxParamPropMax) << "]";
        if (p.has(kOfxParamPropChoiceEnum))
            std::cout << " ids={" << p.text(kOfxParamPropChoiceEnum) << "}";
        if (p.has(kOfxParamPropChoiceOption))
            std::cout << " options={" << p.text(kOfxParamPropChoiceOption) << "}";
        if (!p.str(kOfxParamPropParent).empty())
            std::cout << " parent=" << p.str(kOfxParamPropParent);
        if (p.integer(kOfxParamPropSecret)) std::cout << " secret";
        if (!p.integer(kOfxParamPropEnabled)) std::cout << " disabled";
        // The property is tested for presence first, so a parameter that has no such property is
        // not reported as not animated.
        if (p.has(kOfxParamPropAnimates) && !p.integer(kOfxParamPropAnimates))
            std::cout << " not-animated";
        if (!p.integer(kOfxParamPropPersistant)) std::cout << " not-persistent";
        if (!p.integer(kOfxParamPropEvaluateOnChange)) std::cout << " no-evaluate";
        if (p.has(kOfxParamPropPageChild))
            std::cout << " children={" << p.text(kOfxParamPropPageChild) << "}";
        std::cout << "\n";
    }
}

// The caller keeps seen between calls. Each call prints from that position and moves it to the
// end, so a message is shown once although the log is searched from the start every time.
void print_messages(Host& host, size_t& seen) {
    const auto messages = host.log().find("message");
    for (; seen < messages.size(); ++seen)
        std::cerr << messages[seen].object << ": " << messages[seen].value << "\n";
    // Static, so the fallback note appears once per process and not again for every frame of a
    // video.
    static bool warned = false;
    if (const auto cl = host.log().find("opencl_unavailable"); !cl.empty() && !warned) {
        warned = true;
        std::cerr << "Rendering on host memory: " << cl.front().value << ".\n";
    }
}

// A picture for another input clip. Without an alpha channel of its own, its grey level
// becomes the alpha (what an alpha or mask clip reads).
bool read_clip_picture(const std::string& path, RgbaImage& out, std::string& error) {
    cv::Mat m;
    try {
        // IMREAD_UNCHANGED keeps the file's alpha channel and bit depth; the channel test further
        // down relies on the alpha still being there.
        m = cv::imread(path, cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    } catch (const cv::Exception&) {
        // A decoder exception is treated like a file that gives no picture, so both lead to the
        // same error message.
        m.release();
    }
    if (m.empty()) {
        error = "Cannot read " + path + " as an image.";
        return false;
    }
    out = to_rgba(m);
    // Tests the channels of the file as read, because after to_rgba every picture has four. The
    // alpha becomes the mean of the colours: 0.2, 0.4 and 0.6 give 0.4, and for a grey picture it
    // equals the grey level.
    if (m.channels() < 4)
        for (size_t k = 0; k < out.pixels.size(); k += 4)
            out.pixels[k + 3] = (out.pixels[k] + out.pixels[k + 1] + out.pixels[k + 2]) / 3.f;
    return true;
}

// The machine-readable report of the renders: one record per frame.
struct FrameRecord {
    int frame = 0;
    double time = 0;
    OfxStatus status = kOfxStatOK;
    double render_ms = 0;
    // Taken from the render result's identity_clip; empty is written as null in the report.
    std::string identity;
};

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

bool write_report(const std::string& path, Host& host, bool opencl,
                  const std::vector<FrameRecord>& frames) {
    // Mode "w" empties an existing file, so each call writes the complete report anew from all
    // records so far.
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    double total = 0;
    for (const auto& r : frames) total += r.render_ms;
    std::fprintf(f, "{\n  \"plugin\": %s,\n  \"opencl\": %s,\n  \"frames\": [",
                 json_string(host.plugin()->pluginIdentifier).c_str(), opencl ? "true" : "false");
    for (size_t k = 0; k < frames.size(); ++k) {
        const auto& r = frames[k];
        // The comma is written before each record except the first, so the list has no trailing
        // comma, which JSON forbids. 17 significant digits are enough to read the same double
        // back.
        std::fprintf(f,
                     "%s\n    {\"frame\": %d, \"time\": %.17g, \"status\": %s, "
                     "\"render_ms\": %.6f, \"identity\": %s}",
                     k ? "," : "", r.frame, r.time,
                     json_string(kopravel::ofxhost::status_name(r.status)).c_str(), r.render_ms,
                     r.identity.empty() ? "null" : json_string(r.identity).c_str());
    }
    std::fprintf(f, "\n  ],\n  \"total_render_ms\": %.6f\n}\n", total);
    // Buffered data may reach the disk only on closing, so a full disk can show up here first.
    return std::fclose(f) == 0;
}

cv::Mat side_by_side(const RgbaImage& before, const RgbaImage& after) {
    cv::Mat out;
    // hconcat needs both pictures to have the same number of rows and throws otherwise; main
    // catches that exception.
    cv::hconcat(to_mat(before), to_mat(after), out);
    return out;
}

// A host without string choices sees the plug-in's string choices as plain choices listing
// labels only. So that --param takes option ids there too, a host with string choices starts
// the plug-in first and makes the same settings in the same order; for each setting of a
// string choice to one of its option ids it gives that option's label (by setting number).
// The plug-in's option lists follow the settings made before, so each is looked up in turn.
std::map<size_t, std::string> labels_of_option_ids(const Args& a,
                                                   kopravel::ofxhost::HostOptions options) {
    // Keyed by the position in a.params and not by name, because one parameter may be set several
    // times with different ids.
    std::map<size_t, std::string> labels;
    // options is a copy, so switching string choices on here leaves the caller's settings
    // untouched.
    options.supports_str_choice = true;
    Host twin(options);
    // Any failure to open, select or start gives an empty map instead of an error. run then passes
    // the values as typed, and its own host reports what is wrong with the bundle.
    if (!twin.open(a.bundle).empty() || a.plugin < 0 || a.plugin >= twin.plugin_count())
        return labels;
    twin.select(a.plugin);
    if (twin.start(a.context) != kOfxStatOK) return labels;
    for (size_t k = 0; k < a.params.size(); ++k) {
        const auto& [name, value] = a.params[k];
        // The lookup comes before the setting is applied, so the lists are those in force at that
        // moment. Suppose ids are {a, b} and labels {Soft, Hard}: value "b" has index 1 and yields
        // "Hard". The result of applying the setting is ignored because run reports failures on
        // the real host.
        if (const Props p = twin.param(name);
            p.valid() && p.str(kOfxParamPropType) == kOfxParamTypeStrChoice) {
            const auto ids = p.strings(kOfxParamPropChoiceEnum);
            const auto options_labels = p.strings(kOfxParamPropChoiceOption);
            const auto id = std::find(ids.begin(), ids.end(), value);
            if (id != ids.end() && size_t(id - ids.begin()) < options_labels.size())
                labels[k] = options_labels[size_t(id - ids.begin())];
        }
        (void)twin.set_from_text(name, value);
    }
    return labels;
}

// Opens and starts the plug-in, describes it, applies the parameters, then renders a still or a
// video. The return value is the exit code: 2 for unusable input, 3 for a failed start, 4 for a
// refused parameter, 5 for a failed or empty render, 6 for a failed write.
int run(const Args& a) {
    kopravel::ofxhost::HostOptions options;
    if (!a.host_name.empty()) options.host_name = a.host_name;
    options.lacks_key_functions = a.no_key_functions;
    // Made before the host below loads the plug-in: one host at a time speaks to it.
    const std::map<size_t, std::string> id_labels = a.no_string_choice && !a.params.empty()
                                                        ? labels_of_option_ids(a, options)
                                                        : std::map<size_t, std::string>{};
    options.supports_str_choice = !a.no_string_choice;
    Host host(options);
    // open returns the error text, and an empty string means success.
    if (std::string err = host.open(a.bundle); !err.empty()) {
        std::cerr << err << "\n";
        return 2;
    }
    if (a.plugin < 0 || a.plugin >= host.plugin_count()) {
        std::cerr << "The library holds " << host.plugin_count()
                  << " plug-in(s); there is no number " << a.plugin << ".\n";
        return 2;
    }
    host.select(a.plugin);
    // Shared by all print_messages calls below, so messages from the start, the settings and the
    // renders each appear once.
    size_t seen = 0;
    if (OfxStatus s = host.start(a.context); s != kOfxStatOK) {
        print_messages(host, seen);
        std::cerr << "The plug-in failed to start: " << kopravel::ofxhost::status_name(s) << "\n";
        return 3;
    }
    if (a.describe) describe(host);
    // Settings are applied in command line order, since an earlier one may change the option list
    // of a later one. The first refused setting ends the program.
    for (size_t k = 0; k < a.params.size(); ++k) {
        const std::string& name = a.params[k].first;
        std::string value = a.params[k].second;
        // A value that is already one of the listed labels is left alone, so both labels and
        // option ids work with --no-string-choice.
        if (const Props p = host.param(name);
            p.valid() && p.str(kOfxParamPropType) == kOfxParamTypeChoice && id_labels.count(k)) {
            // An option id of what is a string choice on other hosts: its label.
            const auto labels = p.strings(kOfxParamPropChoiceOption);
            if (std::find(labels.begin(), labels.end(), value) == labels.end())
                value = id_labels.at(k);
        }
        if (const Props p = host.param(name);
            p.valid() && p.str(kOfxParamPropType) == kOfxParamTypeStrChoice) {
            const auto ids = p.strings(kOfxParamPropChoiceEnum);
            const auto labels = p.strings(kOfxParamPropChoiceOption);
            // Only a note, not an error: the value is still passed on, and set_from_text decides
            // whether it is accepted.
            if (std::find(ids.begin(), ids.end(), value) == ids.end() &&
                std::find(labels.begin(), labels.end(), value) == labels.end())
                std::cerr << "Note: " << name << " lists no option \"" << value
                          << "\" at the moment; the value is set as an option id.\n";
        }
        if (OfxStatus s = host.set_from_text(name, value); s != kOfxStatOK) {
            print_messages(host, seen);
            std::cerr << "Cannot set " << name << " to \"" << value
                      << "\": " << kopravel::ofxhost::status_name(s) << "\n";
            return 4;
        }
    }
    // With --describe alone the work ends here, after the settings have been tried, so a bad
    // --param still gives exit code 4.
    if (a.input.empty()) return 0;

    kopravel::ofxhost::RenderOptions ro;
    ro.opencl = a.opencl;
    ro.output_fill = 0.f;
    ro.row_padding = a.row_padding;
    ro.negative_rowbytes = a.downward_rows;
    ro.image_depth = a.image_depth;
    // ro.inputs stores pointers into this map, so it must outlive the renders. Elements of a
    // std::map do not move when others are added, so pointers taken in earlier rounds of the loop
    // stay valid.
    std::map<std::string, RgbaImage> clip_pictures;
    for (const auto& [name, file] : a.clips) {
        const auto names = host.clip_names();
        // The output clip is in the plug-in's clip list too but cannot be given a picture, so it
        // is refused like an unknown name.
        if (std::find(names.begin(), names.end(), name) == names.end() ||
            name == kOfxImageEffectOutputClipName) {
            std::cerr << "The plug-in has no input clip " << name << ".\n";
            return 2;
        }
        std::string error;
        if (!read_clip_picture(file, clip_pictures[name], error)) {
            std::cerr << error << "\n";
            return 2;
        }
        ro.inputs[name] = &clip_pictures[name];
    }
    std::vector<FrameRecord> records;
    // Called right after each render and before its status is checked, so a failed frame is in the
    // report too. Rewriting the file each time leaves a complete report when a later frame ends
    // the run. A report that cannot be written gives a message but does not stop rendering.
    auto record = [&](int frame, const kopravel::ofxhost::RenderResult& r) {
        records.push_back({frame, ro.time, r.status, r.render_ms, r.identity_clip});
        if (!a.report.empty() && !write_report(a.report, host, a.opencl, records))
            std::cerr << "Cannot write " << a.report << ".\n";
    };
    // Compares against the source after --width has been applied. The clip pictures themselves are
    // not scaled, so with --width 640 on a 1920x1080 input they must be 640x360.
    auto sized = [&](const RgbaImage& src) {
        for (const auto& [name, picture] : clip_pictures)
            if (picture.width != src.width || picture.height != src.height) {
                std::cerr << "The picture for " << name << " is " << picture.width << "x"
                          << picture.height << ", the input " << src.width << "x" << src.height
                          << ".\n";
                return false;
            }
        return true;
    };

    cv::Mat still;
    // A file whose name is not a video name is tried as an image first. If that gives nothing,
    // still stays empty and the same file is tried as a video below.
    if (!is_video_name(a.input)) {
        try {
            still = cv::imread(a.input,
                               cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
        } catch (const cv::Exception&) {
            still.release();
        }
    }
    if (!still.empty()) {
        const RgbaImage src = to_rgba(scaled_to(still, a.width));
        if (!sized(src)) return 2;
        const auto result = host.render(src, ro);
        record(0, result);
        print_messages(host, seen);
        if (result.status != kOfxStatOK) {
            std::cerr << "Render failed: " << kopravel::ofxhost::status_name(result.status) << "\n";
            return 5;
        }
        // An empty path means that output was not asked for; parse has made sure that at least one
        // of the two is set.
        if (!a.output.empty() && !write_image(a.output, to_mat(result.output))) {
            std::cerr << "Cannot write " << a.output << ".\n";
            return 6;
        }
        if (!a.side.empty() && !write_image(a.side, side_by_side(src, result.output))) {
            std::cerr << "Cannot write " << a.side << ".\n";
            return 6;
        }
        return 0;
    }

    cv::VideoCapture capture(a.input);
    if (!capture.isOpened()) {
        std::cerr << "Cannot read " << a.input << " as an image or a video.\n";
        return 2;
    }
    // For a video each target is either one video file or a numbered pattern, and the two may
    // differ. Checking both before the first render avoids finding a bad name only after work has
    // been done.
    const bool out_video = !a.output.empty() && is_video_name(a.output);
    const bool side_video = !a.side.empty() && is_video_name(a.side);
    if ((!a.output.empty() && !out_video && !pattern_ok(a.output)) ||
        (!a.side.empty() && !side_video && !pattern_ok(a.side))) {
        std::cerr << "For a video, the outputs must be video files or patterns with one %d "
                     "(out_%04d.png).\n";
        return 2;
    }
    double fps = capture.get(cv::CAP_PROP_FPS);
    // Written as a negated comparison so that NaN falls back to 25 as well as zero and negative
    // rates.
    if (!(fps > 0)) fps = 25;
    const int first = a.frames ? a.frames->first : 0;
    // Without --frames the upper limit is out of the way and the loop ends when the capture has no
    // more frames.
    const int last = a.frames ? a.frames->second : INT32_MAX;
    if (first > 0) capture.set(cv::CAP_PROP_POS_FRAMES, first);
    cv::VideoWriter out_writer, side_writer;
    int rendered = 0;
    cv::Mat frame;
    const double count = capture.get(cv::CAP_PROP_FRAME_COUNT);
    // Frames count from 0, so 100 frames end at 99. If the container gives no count, the announced
    // range is just the first frame; the loop does not use this value and still reads to the end.
    const double end = a.frames ? double(last) : (count > 0 ? count - 1 : double(first));
    host.begin_sequence(first, std::max(double(first), end));
    for (int index = first; index <= last && capture.read(frame); ++index) {
        if (frame.empty()) break;
        const RgbaImage src = to_rgba(scaled_to(frame, a.width));
        if (!sized(src)) return 2;
        // Must be set before render and before record, which copies ro.time into the report.
        ro.time = index;
        host.set_time(index);
        const auto result = host.render(src, ro);
        record(index, result);
        print_messages(host, seen);
        if (result.status != kOfxStatOK) {
            std::cerr << "Render of frame " << index
                      << " failed: " << kopravel::ofxhost::status_name(result.status) << "\n";
            return 5;
        }
        // Writes one picture to one target and is used for both the result and the side-by-side
        // picture, each with its own writer. An empty target counts as success.
        auto emit = [&](const std::string& target, bool video, cv::VideoWriter& writer,
                        const cv::Mat& bgra) {
            if (target.empty()) return true;
            if (!video) return write_image(frame_name(target, index), bgra);
            const cv::Mat m = for_file(bgra, target, true);
            // The writer is opened at the first frame because the picture size is known only then;
            // for the side-by-side file it is the joined width of both pictures. AVI files use
            // Motion JPEG and the other containers MPEG-4. The writer stays open for the frames
            // that follow.
            if (!writer.isOpened()) {
                const std::string e = lower_ext(target);
                const int fourcc = e == ".avi" ? cv::VideoWriter::fourcc('M', 'J', 'P', 'G')
                                               : cv::VideoWriter::fourcc('m', 'p', '4', 'v');
                if (!writer.open(target, fourcc, fps, m.size())) return false;
            }
            writer.write(m);
            return true;
        };
        // The side-by-side picture is built and written only if the result was written, since the
        // second operand is evaluated only after the first succeeded.
        if (!emit(a.output, out_video, out_writer, to_mat(result.output)) ||
            !emit(a.side, side_video, side_writer, side_by_side(src, result.output))) {
            std::cerr << "Cannot write frame " << index << ".\n";
            return 6;
        }
        ++rendered;
    }
    host.end_sequence();
    // Reached when the first read already fails, for example when --frames starts past the end of
    // the video.
    if (rendered == 0) {
        std::cerr << "No frame of " << a.input << " was rendered.\n";
        return 5;
    }
    std::cerr << "Rendered " << rendered << " frame(s).\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // OpenCV reads EXR only when asked to.
    setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 0);
    // The environment variable is set before any OpenCV read takes place, and the final 0 in that
    // call keeps a value the user has already set.
    Args args;
    std::string error;
    if (!parse(argc, argv, args, error)) {
        if (!error.empty()) std::cerr << error << "\n";
        std::cerr << kUsage;
        // Help exits with 0 and a bad command line with 1; run uses 2 to 6.
        return error.empty() ? 0 : 1;
    }
    try {
        return run(args);
    } catch (const std::exception& e) {
        // Also catches OpenCV errors that run does not handle itself, since cv::Exception derives
        // from std::exception.
        std::cerr << "Error: " << e.what() << "\n";
        return 7;
    }
}
