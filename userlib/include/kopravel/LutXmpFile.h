#pragma once
// Readers of the profile LUT files: `.clut` (one LUT, camera profiles) and
// `.mlut` (up to three LUTs, film and print stocks). Both are XMP packets whose
// attributes are ordinary properties and whose LUTs are enciphered, base64
// encoded image files. A decoded copy of each file is kept in a cache folder
// so that later reads skip the XMP parse.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kopravel/Cipher.h"
#include "kopravel/Error.h"

namespace kopravel {

// An owned copy of one XMP value: its Exiv2 type identifier and text form.
struct XmpValue {
    int type_id = 0;
    std::string text;

    // Integer value of the text (a decimal number, a float truncated, or 0).
    std::int64_t to_long() const;
    // Float value of the text, or 0.
    float to_float() const;

    bool operator==(const XmpValue&) const = default;
};

using XmpAttributes = std::map<std::string, XmpValue>;

// The largest table a profile LUT may hold: 64 points per axis, an 8^3 x 8^3 = 512 x 512
// square image, the size of the profiles themselves; the profile stages use tables of up to 65
// points. A larger table costs seconds and gigabytes to decode and convert and samples no
// better: it is refused, before it is decoded when its image header tells its size.
inline constexpr std::size_t kMaxProfileLutSize = 64;
// The largest LUT image a profile may carry: the largest table as 32-bit float RGBA pixels,
// and 64 KiB for the image file's own headers.
inline constexpr std::uintmax_t kMaxProfileLutImageBytes = 512ull * 512 * 4 * 4 + (64u << 10);
// The largest profile file read: three such images, enciphered (up to 8 bytes of padding) in
// base64 text with a line break every 76 characters, and 1 MiB for the attributes. A larger
// file is refused before it is read (its XMP parse alone takes a second per megabyte).
inline constexpr std::uintmax_t kMaxProfileFileBytes =
    3 * ((kMaxProfileLutImageBytes + 8 + 2) / 3 * 4 * 77 / 76 + 1) + (1u << 20);

namespace xmp_keys {
inline constexpr const char* kClutAttributes = "Xmp.Kopravel.clutAttributes.undo[1]/rdf:";
inline constexpr const char* kMlutAttributes = "Xmp.Kopravel.mlutAttributes.undo[1]/rdf:";
inline constexpr const char* kPayloads = "Xmp.Kopravel.mlutClutList.undo[1]/rdf:";
}  // namespace xmp_keys

class CLutXmpFile {
public:
    std::string path;
    std::string cache_dir;
    XmpAttributes attributes;
    Bytes payload;
    std::vector<std::int32_t> license_matrix;

    // Reads a `.clut` file, from the decoded cache in cache_dir when it holds one.
    static Expected<CLutXmpFile> read(const std::string& path, const CipherKey& key,
                                      const std::string& cache_dir);
    // Parses a packet already in memory; writes the cache when cache_dir is not empty.
    static Expected<CLutXmpFile> parse(const std::string& packet, const CipherKey& key,
                                       const std::string& path, const std::string& cache_dir);
};

class MLutXmpFile {
public:
    std::string path;
    std::string cache_dir;
    XmpAttributes attributes;
    std::vector<Bytes> payloads;
    std::vector<std::int32_t> license_matrix;

    static Expected<MLutXmpFile> read(const std::string& path, const CipherKey& key,
                                      const std::string& cache_dir);
    // Attributes only: no key, no cache.
    static Expected<MLutXmpFile> read(const std::string& path);
    static Expected<MLutXmpFile> parse(const std::string& packet, const CipherKey& key,
                                       const std::string& path, const std::string& cache_dir);

    std::optional<XmpValue> get_attribute(const std::string& name) const;
    // "nsexpandBlendingMode", 0 when absent.
    std::int32_t get_expand_blending_mode() const;
    // "nsexpandImpact", 1.0 when absent or not a finite number.
    float get_expand_impact() const;
};

// Base name of the decoded cache of a profile file: cache folder + "/" (unless
// it ends with one) + "clut_" or "mlut_" + decimal FNV-1a hash of the path.
std::string lut_cache_base_name(const std::string& cache_dir, const std::string& path, bool mlut);

}  // namespace kopravel
