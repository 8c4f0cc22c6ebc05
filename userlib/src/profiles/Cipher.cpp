/*
 * Enciphers and deciphers buffers with Blowfish in CBC mode, decodes Base64, and holds the
 * process-wide key for profile LUTs. That key is either set by a call or parsed from an
 * environment variable when first asked for. A Blowfish object keeps one chain per direction, and
 * each block moves it on, so successive buffers form one continued stream. A buffer enciphered by
 * a new object therefore needs an object that has not deciphered anything yet.
 */
#include "kopravel/Cipher.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include <cstring>
#include <mutex>
#include <optional>

#include "kopravel/platform/Platform.h"

namespace kopravel {
namespace {

int base64_value(std::uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An odd length or a character that is not a hex digit gives nullopt, while empty text gives an
// empty result, so callers check the size themselves.
std::optional<Bytes> parse_hex(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_value(text[i]);
        int lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

// The mutex guards both other fields. loaded means that the key is settled, even if it is empty.
struct KeySetting {
    std::mutex mutex;
    bool loaded = false;
    CipherKey key;
};

KeySetting& key_setting() {
    static KeySetting setting;
    return setting;
}

}  // namespace

Bytes base64_decode(const std::uint8_t* data, std::size_t size) {
    Bytes out;
    out.reserve(size / 4 * 3 + 3);
    std::uint32_t group = 0;
    int taken = 0;
    for (std::size_t i = 0; i < size; ++i) {
        int v = base64_value(data[i]);
        // Line breaks, spaces and the '=' padding are skipped alike, so wrapped text decodes too
        // and the end is judged by the count of characters taken.
        if (v < 0) continue;
        // Four characters of six bits fill 24 bits: "TWFu" has the values 19, 22, 5 and 46, which
        // give 4D 61 6E, or "Man".
        group = (group << 6) | static_cast<std::uint32_t>(v);
        if (++taken == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            taken = 0;
        }
    }
    // Two leftover characters hold 12 bits, of which the low 4 are dropped: "TQ" gives 0x4D0 and
    // then 4D. Three hold 18 bits and give two bytes; a single one cannot fill a byte and gives
    // nothing.
    if (taken == 2) {
        out.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (taken == 3) {
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return out;
}

Bytes base64_decode(const std::string& text) {
    return base64_decode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

CipherKey parse_cipher_key(const std::string& text) {
    CipherKey result;
    auto colon = text.find(':');
    if (colon == std::string::npos) return result;
    auto key = parse_hex(text.substr(0, colon));
    std::string iv_text = text.substr(colon + 1);
    while (!iv_text.empty() &&
           (iv_text.back() == '\n' || iv_text.back() == '\r' || iv_text.back() == ' ')) {
        iv_text.pop_back();
    }
    auto iv = parse_hex(iv_text);
    // Blowfish takes keys of 4 to 56 bytes, and the IV must fill one 8-byte block. Text that
    // breaks a rule yields the default result, with no key bytes in it.
    if (!key || !iv || key->size() < 4 || key->size() > 56 || iv->size() != 8) return result;
    result.key = std::move(*key);
    std::memcpy(result.iv.data(), iv->data(), 8);
    return result;
}

CipherKey profile_lut_key() {
    auto& s = key_setting();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) {
        // Set before the parse, so a missing or malformed variable is not looked up again and
        // later changes to it have no effect.
        s.loaded = true;
        if (s.key.empty()) s.key = parse_cipher_key(platform::get_env("KOPRAVEL_PROFILE_LUT_KEY"));
    }
    return s.key;
}

void set_profile_lut_key(const CipherKey& key) {
    auto& s = key_setting();
    std::lock_guard lock(s.mutex);
    // Keeps a later profile_lut_key from replacing this key with the one in the environment, even
    // when this key is empty.
    s.loaded = true;
    s.key = key;
}

struct Blowfish::Impl {
    BF_KEY schedule;
    std::uint8_t encrypt_chain[8];
    std::uint8_t decrypt_chain[8];

    ~Impl() { OPENSSL_cleanse(this, sizeof(*this)); }
};

Blowfish::Blowfish(const CipherKey& key) {
    // Without impl_, encrypt and decrypt both return an empty buffer, which is how an unusable key
    // shows itself.
    if (key.key.empty() || key.key.size() > 72) return;
    impl_ = std::make_unique<Impl>();
    BF_set_key(&impl_->schedule, static_cast<int>(key.key.size()), key.key.data());
    std::memcpy(impl_->encrypt_chain, key.iv.data(), 8);
    std::memcpy(impl_->decrypt_chain, key.iv.data(), 8);
}

Blowfish::~Blowfish() = default;

Bytes Blowfish::encrypt(const Bytes& plain) {
    if (!impl_) return {};
    // Padding is added in every case, so decrypt can rely on it: 13 bytes gain three bytes of
    // value 3, and 16 bytes gain a full block of eight 8s.
    const std::size_t pad = 8 - plain.size() % 8;
    Bytes out(plain.size() + pad);
    std::memcpy(out.data(), plain.data(), plain.size());
    std::memset(out.data() + plain.size(), static_cast<int>(pad), pad);
    for (std::size_t off = 0; off < out.size(); off += 8) {
        std::uint8_t block[8];
        for (int k = 0; k < 8; ++k) block[k] = out[off + k] ^ impl_->encrypt_chain[k];
        BF_ecb_encrypt(block, out.data() + off, &impl_->schedule, BF_ENCRYPT);
        std::memcpy(impl_->encrypt_chain, out.data() + off, 8);
    }
    return out;
}

Bytes Blowfish::decrypt(const Bytes& cipher) {
    if (!impl_ || cipher.empty() || cipher.size() % 8 != 0) return {};
    Bytes out(cipher.size());
    for (std::size_t off = 0; off < cipher.size(); off += 8) {
        BF_ecb_encrypt(cipher.data() + off, out.data() + off, &impl_->schedule, BF_DECRYPT);
        for (int k = 0; k < 8; ++k) out[off + k] ^= impl_->decrypt_chain[k];
        // The chain takes the cipher block, not the plain one, and moves on even if the padding
        // check below then fails.
        std::memcpy(impl_->decrypt_chain, cipher.data() + off, 8);
    }
    const std::size_t pad = out.back();
    // Wrong padding gives an empty buffer, the same result as deciphering an empty plain text, so
    // callers cannot tell the two apart.
    if (pad < 1 || pad > 8 || pad > out.size()) return {};
    for (std::size_t k = out.size() - pad; k < out.size(); ++k) {
        if (out[k] != pad) return {};
    }
    out.erase(out.end() - static_cast<std::ptrdiff_t>(pad), out.end());
    return out;
}

}  // namespace kopravel
