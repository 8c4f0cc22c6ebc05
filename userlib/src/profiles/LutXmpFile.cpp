#include "kopravel/LutXmpFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "kopravel/Hash.h"
#include "kopravel/platform/Platform.h"

namespace kopravel {
namespace {

using nlohmann::json;

// Largest cache file read back: a meta file, or a data file holding one enciphered LUT image
// (a larger one cannot hold a usable table; the profile file is read instead).
constexpr std::uintmax_t kMaxCacheFileSize = kMaxProfileLutImageBytes + 8;
// A `.mlut` file carries at most three LUTs.
constexpr std::size_t kMaxPayloads = 3;

// Exiv2's XMP toolkit is process-wide and not safe to start, stop or use from
// two threads at once: it is started once and every parse runs under this lock.
std::mutex& xmp_mutex() {
    static std::mutex mutex;
    return mutex;
}

struct KindClut {
    static constexpr bool mlut = false;
    static constexpr const char* attribute_prefix = xmp_keys::kClutAttributes;
    static constexpr const char* name = "clut";
    static constexpr std::size_t payload_slots = 1;
};

struct KindMlut {
    static constexpr bool mlut = true;
    static constexpr const char* attribute_prefix = xmp_keys::kMlutAttributes;
    static constexpr const char* name = "mlut";
    static constexpr std::size_t payload_slots = kMaxPayloads;
};

// Which payload slot (0-based) a key names, or -1.
template <typename Kind>
int payload_slot(const std::string& key) {
    static const std::string prefix = std::string(xmp_keys::kPayloads) + "clutList[";
    if (key.size() <= prefix.size() + 1 || key.compare(0, prefix.size(), prefix) != 0) return -1;
    if (key.back() != ']') return -1;
    std::string_view digits(key.data() + prefix.size(), key.size() - prefix.size() - 1);
    if (digits.size() != 1) return -1;
    int n = digits[0] - '0';
    if (n < 1 || n > static_cast<int>(Kind::payload_slots)) return -1;
    return n - 1;
}

// A licence-matrix element: attribute prefix + "nslicenseMatrix[" + index + "]".
// Qualifiers of an element ("...[1]/?ns:q") are not elements.
template <typename Kind>
bool is_license_element(const std::string& key) {
    static const std::string prefix = std::string(Kind::attribute_prefix) + "nslicenseMatrix[";
    if (key.size() <= prefix.size() + 1 || key.compare(0, prefix.size(), prefix) != 0) return false;
    if (key.back() != ']') return false;
    for (std::size_t i = prefix.size(); i + 1 < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return false;
    }
    return true;
}

std::optional<Bytes> read_binary(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxCacheFileSize) return std::nullopt;
    utf8::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in) return std::nullopt;
    Bytes data(static_cast<std::size_t>(size));
    if (size > 0 &&
        !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size))) {
        return std::nullopt;
    }
    return data;
}

// Writes the bytes to a temporary file beside the target and renames it into
// place, so a reader never sees half a file. Failures are not reported: the
// cache is an optimisation.
bool write_atomically(const std::string& target, const void* data, std::size_t size) {
    std::string temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    bool ok = true;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// The record's common part, filled from the cache meta JSON. Any shape other
// than the one the writer makes is a miss.
struct CacheMeta {
    XmpAttributes attributes;
    std::vector<std::int32_t> license_matrix;
    std::size_t lut_count = 0;
    // FNV-1a of each enciphered data file, when the writer recorded them. Blowfish-CBC with
    // its padding check notices damage in the last block only: a flipped byte anywhere else
    // deciphers to a wrong LUT that would be served as the right one.
    std::optional<std::vector<std::uint64_t>> data_hashes;
};

// The key of the data files' hashes in the meta file. A meta file without it (written by an
// earlier version) is read as before.
constexpr const char* kDataHashesKey = "data_fnv1a";

template <typename Kind>
std::optional<CacheMeta> read_cache_meta(const std::string& meta_path) {
    // Only a regular file is opened: a folder fails the read with an exception, and opening
    // a FIFO would wait for a writer.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(meta_path, ec) ||
        std::filesystem::file_size(meta_path, ec) > kMaxCacheFileSize || ec) {
        return std::nullopt;
    }
    utf8::ifstream in(meta_path);
    if (!in) return std::nullopt;
    json j = json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return std::nullopt;
    CacheMeta meta;
    auto lm = j.find("license_matrix");
    auto list = j.find("meta");
    if (lm == j.end() || !lm->is_array() || list == j.end() || !list->is_array())
        return std::nullopt;
    for (const json& v : *lm) {
        if (!v.is_number_integer()) return std::nullopt;
        const bool fits = v.is_number_unsigned()
                              ? std::in_range<std::int32_t>(v.get<std::uint64_t>())
                              : std::in_range<std::int32_t>(v.get<std::int64_t>());
        if (!fits) return std::nullopt;
        meta.license_matrix.push_back(v.get<std::int32_t>());
    }
    for (const json& item : *list) {
        if (!item.is_object()) return std::nullopt;
        auto key = item.find("key");
        auto value = item.find("value");
        if (key == item.end() || value == item.end() || !key->is_string() || !value->is_string()) {
            return std::nullopt;
        }
        meta.attributes[key->get<std::string>()] =
            XmpValue{static_cast<int>(Exiv2::xmpText), value->get<std::string>()};
    }
    if constexpr (Kind::mlut) {
        auto count = j.find("lut_count");
        if (count == j.end() || !count->is_number_unsigned()) return std::nullopt;
        auto n = count->get<std::uint64_t>();
        if (n == 0 || n > kMaxPayloads) return std::nullopt;
        meta.lut_count = static_cast<std::size_t>(n);
    } else {
        meta.lut_count = 1;
    }
    if (auto hashes = j.find(kDataHashesKey); hashes != j.end()) {
        if (!hashes->is_array() || hashes->size() != meta.lut_count) return std::nullopt;
        std::vector<std::uint64_t> values;
        for (const json& v : *hashes) {
            if (!v.is_number_unsigned()) return std::nullopt;
            values.push_back(v.get<std::uint64_t>());
        }
        meta.data_hashes = std::move(values);
    }
    return meta;
}

std::string data_file_name(const std::string& base, bool mlut, std::size_t index) {
    return mlut ? base + ".clut" + std::to_string(index) : base + ".clut";
}

// Tries the decoded cache; a miss of any kind (missing, unreadable, corrupt,
// wrong key, a read that fails part-way) gives nothing and the caller reads the
// profile file itself.
template <typename Kind>
std::optional<std::pair<CacheMeta, std::vector<Bytes>>> read_cache_files(
    const std::string& path, const CipherKey& key, const std::string& cache_dir) {
    if (cache_dir.empty() || key.empty()) return std::nullopt;
    if (platform::check_access(cache_dir, platform::kAccessReadWrite)) return std::nullopt;
    const std::string base = lut_cache_base_name(cache_dir, path, Kind::mlut);
    auto meta = read_cache_meta<Kind>(base + ".meta");
    if (!meta) return std::nullopt;
    std::vector<Bytes> payloads;
    for (std::size_t i = 0; i < meta->lut_count; ++i) {
        auto data = read_binary(data_file_name(base, Kind::mlut, i));
        if (!data) return std::nullopt;
        if (meta->data_hashes && (*meta->data_hashes)[i] != fnv1a64(data->data(), data->size()))
            return std::nullopt;
        Blowfish cipher(key);
        Bytes plain = cipher.decrypt(*data);
        if (plain.empty()) return std::nullopt;
        payloads.push_back(std::move(plain));
    }
    return std::make_pair(std::move(*meta), std::move(payloads));
}

template <typename Kind>
std::optional<std::pair<CacheMeta, std::vector<Bytes>>> read_cache(const std::string& path,
                                                                   const CipherKey& key,
                                                                   const std::string& cache_dir) {
    try {
        return read_cache_files<Kind>(path, key, cache_dir);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <typename Kind>
Error write_cache(const std::string& path, const CipherKey& key, const std::string& cache_dir,
                  const XmpAttributes& attributes, const std::vector<std::int32_t>& license_matrix,
                  const std::vector<const Bytes*>& payloads) {
    try {
        json meta = json::object();
        json list = json::array();
        for (const auto& [k, v] : attributes) {
            list.push_back(json{{"key", k}, {"type_id", v.type_id}, {"value", v.text}});
        }
        meta["meta"] = std::move(list);
        meta["license_matrix"] = license_matrix;
        if constexpr (Kind::mlut) meta["lut_count"] = payloads.size();

        std::vector<Bytes> data;
        json hashes = json::array();
        for (const Bytes* payload : payloads) {
            Blowfish cipher(key);
            data.push_back(cipher.encrypt(*payload));
            hashes.push_back(fnv1a64(data.back().data(), data.back().size()));
        }
        meta[kDataHashesKey] = std::move(hashes);
        const std::string text = meta.dump();

        const std::string base = lut_cache_base_name(cache_dir, path, Kind::mlut);
        // Data files first, the meta file last: a meta file is only ever
        // beside the data it describes.
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (!write_atomically(data_file_name(base, Kind::mlut, i), data[i].data(),
                                  data[i].size())) {
                return {};
            }
        }
        write_atomically(base + ".meta", text.data(), text.size());
        return {};
    } catch (const std::exception& e) {
        return Error(ErrorCode::read_only,
                     error_message("%s xmp file %s could not be writen to cache: %s", Kind::name,
                                   path.c_str(), e.what()));
    }
}

struct Parsed {
    XmpAttributes attributes;
    std::vector<Bytes> payloads;
    std::vector<std::int32_t> license_matrix;
};

template <typename Kind>
Expected<Parsed> parse_packet(const std::string& packet, const CipherKey& key,
                              const std::string& path) {
    Exiv2::XmpData data;
    {
        std::lock_guard lock(xmp_mutex());
        static const bool initialised = [] {
            Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
            return Exiv2::XmpParser::initialize();
        }();
        int rc = 1;
        if (initialised) {
            try {
                rc = Exiv2::XmpParser::decode(data, packet);
            } catch (const std::exception&) {
                rc = 1;
            }
        }
        if (rc != 0) {
            return make_unexpected(
                ErrorCode::read_only,
                error_message("%s xmp file %s could not be parsed", Kind::name, path.c_str()));
        }
    }

    Parsed out;
    std::optional<Blowfish> cipher;
    if (!key.empty()) cipher.emplace(key);
    for (const Exiv2::Xmpdatum& datum : data) {
        const std::string datum_key = datum.key();
        if (is_license_element<Kind>(datum_key)) {
            out.license_matrix.push_back(static_cast<std::int32_t>(datum.toLong()));
        }
        if (cipher) {
            int slot = payload_slot<Kind>(datum_key);
            if (slot >= 0) {
                Bytes decoded = base64_decode(datum.toString());
                Bytes plain = cipher->decrypt(decoded);
                if (Kind::mlut) {
                    out.payloads.push_back(std::move(plain));
                } else {
                    out.payloads.assign(1, std::move(plain));
                }
                continue;
            }
        }
        out.attributes[datum_key] = XmpValue{static_cast<int>(datum.typeId()), datum.toString()};
    }
    return out;
}

template <typename Kind, typename Record>
Expected<Record> parse_impl(const std::string& packet, const CipherKey& key,
                            const std::string& path, const std::string& cache_dir) {
    auto parsed = parse_packet<Kind>(packet, key, path);
    if (!parsed) return std::unexpected(parsed.error());
    Record record;
    record.path = path;
    record.cache_dir = cache_dir;
    record.attributes = std::move(parsed->attributes);
    record.license_matrix = std::move(parsed->license_matrix);
    std::vector<const Bytes*> to_cache;
    if constexpr (Kind::mlut) {
        record.payloads = std::move(parsed->payloads);
        for (const Bytes& p : record.payloads) to_cache.push_back(&p);
    } else {
        if (!parsed->payloads.empty()) record.payload = std::move(parsed->payloads.front());
        if (!record.payload.empty()) to_cache.push_back(&record.payload);
    }
    // Only a record whose every LUT was deciphered is worth caching.
    bool complete = !to_cache.empty();
    for (const Bytes* p : to_cache) complete = complete && !p->empty();
    if (!cache_dir.empty() && !key.empty() && complete) {
        if (Error e = write_cache<Kind>(path, key, cache_dir, record.attributes,
                                        record.license_matrix, to_cache)) {
            return std::unexpected(e);
        }
    }
    return record;
}

template <typename Kind, typename Record>
Expected<Record> read_impl(const std::string& path, const CipherKey& key,
                           const std::string& cache_dir) {
    try {
        if (auto cached = read_cache<Kind>(path, key, cache_dir)) {
            Record record;
            record.path = path;
            record.cache_dir = cache_dir;
            record.attributes = std::move(cached->first.attributes);
            record.license_matrix = std::move(cached->first.license_matrix);
            if constexpr (Kind::mlut) {
                record.payloads = std::move(cached->second);
            } else {
                record.payload = std::move(cached->second.front());
            }
            return record;
        }
        // Only a regular file is read: a folder or a device would otherwise "open" and report
        // an absurd length. A file larger than a profile of the largest table is refused
        // before its parse.
        std::error_code ec;
        const bool regular = std::filesystem::is_regular_file(path, ec);
        const std::uintmax_t bytes = regular ? std::filesystem::file_size(path, ec) : 0;
        if (regular && !ec && bytes > kMaxProfileFileBytes) {
            return make_unexpected(
                ErrorCode::read_only,
                error_message("%s xmp file %s holds %ju bytes, more than the %ju bytes of a "
                              "profile of the largest table (%zu points)",
                              Kind::name, path.c_str(), bytes, kMaxProfileFileBytes,
                              kMaxProfileLutSize));
        }
        utf8::ifstream in;
        if (regular && !ec) in.open(path, std::ios::in);
        if (!regular || ec || !in) {
            return make_unexpected(ErrorCode::not_found,
                                   error_message("%s xmp file %s could not be opened or found",
                                                 Kind::name, path.c_str()));
        }
        in.seekg(0, std::ios::end);
        const auto size = in.tellg();
        in.seekg(0, std::ios::beg);
        std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        if (size > 0) in.read(text.data(), size);
        text.resize(static_cast<std::size_t>(in.gcount() > 0 ? in.gcount() : 0));
        in.close();
        return parse_impl<Kind, Record>(text, key, path, cache_dir);
    } catch (const std::exception& e) {
        return make_unexpected(ErrorCode::not_found, e.what());
    }
}

}  // namespace

std::int64_t XmpValue::to_long() const {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && *begin == ' ') ++begin;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc() && ptr == end) return value;
    double d = 0;
    auto [dptr, dec] = std::from_chars(begin, end, d);
    if (dec == std::errc() && d > -9.2e18 && d < 9.2e18) return static_cast<std::int64_t>(d);
    if (text == "True" || text == "true") return 1;
    return 0;
}

float XmpValue::to_float() const {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && *begin == ' ') ++begin;
    float value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() ? value : 0.0f;
}

std::string lut_cache_base_name(const std::string& cache_dir, const std::string& path, bool mlut) {
    std::string base = cache_dir;
    if (base.empty() || base.back() != '/') base += '/';
    base += mlut ? "mlut_" : "clut_";
    base += std::to_string(fnv1a64(path));
    return base;
}

Expected<CLutXmpFile> CLutXmpFile::read(const std::string& path, const CipherKey& key,
                                        const std::string& cache_dir) {
    return read_impl<KindClut, CLutXmpFile>(path, key, cache_dir);
}

Expected<CLutXmpFile> CLutXmpFile::parse(const std::string& packet, const CipherKey& key,
                                         const std::string& path, const std::string& cache_dir) {
    return parse_impl<KindClut, CLutXmpFile>(packet, key, path, cache_dir);
}

Expected<MLutXmpFile> MLutXmpFile::read(const std::string& path, const CipherKey& key,
                                        const std::string& cache_dir) {
    return read_impl<KindMlut, MLutXmpFile>(path, key, cache_dir);
}

Expected<MLutXmpFile> MLutXmpFile::read(const std::string& path) {
    return read_impl<KindMlut, MLutXmpFile>(path, CipherKey{}, std::string());
}

Expected<MLutXmpFile> MLutXmpFile::parse(const std::string& packet, const CipherKey& key,
                                         const std::string& path, const std::string& cache_dir) {
    return parse_impl<KindMlut, MLutXmpFile>(packet, key, path, cache_dir);
}

std::optional<XmpValue> MLutXmpFile::get_attribute(const std::string& name) const {
    auto it = attributes.find(std::string(xmp_keys::kMlutAttributes) + name);
    if (it == attributes.end()) return std::nullopt;
    return it->second;
}

std::int32_t MLutXmpFile::get_expand_blending_mode() const {
    auto v = get_attribute("nsexpandBlendingMode");
    return v ? static_cast<std::int32_t>(v->to_long()) : 0;
}

float MLutXmpFile::get_expand_impact() const {
    // A text such as "nan" or "inf" reads as a number that is not finite; the profile records
    // refuse it, so it is taken as absent.
    auto v = get_attribute("nsexpandImpact");
    const float impact = v ? v->to_float() : 1.0f;
    return std::isfinite(impact) ? impact : 1.0f;
}

}  // namespace kopravel
