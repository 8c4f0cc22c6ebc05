#pragma once
// The two codecs of the profile LUT payloads: base64 decoding and Blowfish in
// CBC mode, and the cipher setting of the profile files.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kopravel {

using Bytes = std::vector<std::uint8_t>;

// Standard alphabet; every other character is skipped, a partial group of two
// or three characters gives one or two bytes.
Bytes base64_decode(const std::uint8_t* data, std::size_t size);
Bytes base64_decode(const std::string& text);
inline Bytes base64_decode(const Bytes& data) { return base64_decode(data.data(), data.size()); }

// The cipher setting of the profile files: the Blowfish key and the initial
// vector of the CBC chain. It is never built into the program and never
// written to a log or shown.
struct CipherKey {
    Bytes key;
    std::array<std::uint8_t, 8> iv{};

    bool empty() const { return key.empty(); }
    bool operator==(const CipherKey&) const = default;
};

// Parses "<key hex>:<iv hex>" (key 4 to 56 bytes, iv 8 bytes); an empty key on
// any other text.
CipherKey parse_cipher_key(const std::string& text);

// The process-wide setting: from the environment variable
// KOPRAVEL_PROFILE_LUT_KEY, read once on first use, or installed later by
// set_profile_lut_key (the user container does so from its key file).
CipherKey profile_lut_key();
void set_profile_lut_key(const CipherKey& key);

// Blowfish in CBC mode. One chaining value for encrypt and one for decrypt,
// each starting at the initial vector, so consecutive calls continue one chain.
class Blowfish {
public:
    explicit Blowfish(const CipherKey& key);
    ~Blowfish();
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // False when the key was empty or unusable: encrypt and decrypt then give nothing.
    bool valid() const { return impl_ != nullptr; }

    // Pads with p bytes of value p (1 to 8), then enciphers block by block.
    Bytes encrypt(const Bytes& plain);
    // Deciphers whole 8-byte blocks and removes the padding. Input that is
    // empty, not a whole number of blocks, or whose padding is not p bytes of
    // value p (1 to 8) gives an empty result; the chain still moves on.
    Bytes decrypt(const Bytes& cipher);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kopravel
