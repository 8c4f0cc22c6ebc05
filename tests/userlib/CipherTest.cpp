/*
 * Checks the Base64 decoder, the Blowfish CBC cipher and the key parser against fixed vectors.
 * Keys, IVs and expected blocks are written as hex and turned into bytes by the helpers at the
 * top. A Blowfish object carries its chaining value from one call to the next, so the tests build
 * a new object wherever a message must start from the IV. Bad input is expected to give empty
 * output, not an exception.
 */
#include <gtest/gtest.h>

#include <string>

#include "kopravel/Cipher.h"

namespace kopravel {
namespace {

// Reads two digits per byte, so "4ef9" gives 0x4e, 0xf9 and an empty string gives no bytes.
// std::stoi throws if a pair does not start with a hex digit.
Bytes hex(const std::string& h) {
    Bytes out;
    for (std::size_t i = 0; i < h.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes text_bytes(const std::string& t) { return Bytes(t.begin(), t.end()); }

// The IV text must not decode to more bytes than k.iv holds, because the copy is bounded by its
// source alone; 16 digits give the 8 bytes of one block.
CipherKey make_key(const std::string& key_hex, const std::string& iv_hex) {
    CipherKey k;
    k.key = hex(key_hex);
    Bytes iv = hex(iv_hex);
    std::copy(iv.begin(), iv.end(), k.iv.begin());
    return k;
}

TEST(Base64, DecodesAndSkipsForeignCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Three digits carry 18 bits, so "QUJ" yields two whole bytes, while the 6 bits of "Q" yield
    // none. A '=' in mid-text is skipped like a line break and does not end the data.
    const Case cases[] = {
        {"QUJD", "ABC"}, {"QUJ", "AB"}, {"QU=\r\nJD", "ABC"}, {"", ""},
        {"=\n\t ", ""},  {"Q", ""},     {"QQ==", "A"},        {"aGVsbG8gd29ybGQ=", "hello world"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_decode(c.in), text_bytes(c.out)) << c.in;
}

// Published Blowfish test vectors (Eric Young's set): single blocks with a
// zero IV (the first CBC block equals ECB) and the CBC vector.
TEST(Blowfish, MatchesPublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case ecb[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
    };
    for (const auto& c : ecb) {
        Blowfish bf(make_key(c.key, "0000000000000000"));
        Bytes out = bf.encrypt(hex(c.plain));
        // PKCS padding adds a whole block to an 8-byte message, hence 16 bytes, of which the
        // vector covers the first 8.
        ASSERT_EQ(out.size(), 16u);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), hex(c.cipher)) << c.key;
    }
    // "7654321 Now is the time for " and its terminator, zero-filled to 32 bytes.
    const CipherKey key = make_key("0123456789abcdeff0e1d2c3b4a59687", "fedcba9876543210");
    Bytes plain = text_bytes("7654321 Now is the time for ");
    plain.resize(32, 0);
    Blowfish enc(key);
    Bytes out = enc.encrypt(plain);
    // The 28 characters and 4 zeros fill four blocks; padding adds a fifth, which the published
    // vector does not include.
    ASSERT_EQ(out.size(), 40u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 32),
              hex("6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc"));
    Blowfish dec(key);
    EXPECT_EQ(dec.decrypt(out), plain);
}

TEST(Blowfish, PaddingAndChaining) {
    const CipherKey key = make_key(
        "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", "0102030405060708");
    Bytes sixteen(16, 0x5a);
    Blowfish a(key);
    Bytes c = a.encrypt(sixteen);
    EXPECT_EQ(c.size(), 24u);
    Blowfish b(key);
    EXPECT_EQ(b.decrypt(c), sixteen);

    // One object continues the chain: the second message differs from a fresh encryption.
    Blowfish chained(key);
    Bytes first = chained.encrypt(text_bytes("payload one"));
    Bytes second = chained.encrypt(text_bytes("payload two"));
    Blowfish fresh(key);
    EXPECT_NE(second, fresh.encrypt(text_bytes("payload two")));
    // Messages must be deciphered in the order they were enciphered, since the last cipher block
    // of the first is the chaining value of the second.
    Blowfish reader(key);
    EXPECT_EQ(reader.decrypt(first), text_bytes("payload one"));
    EXPECT_EQ(reader.decrypt(second), text_bytes("payload two"));
}

TEST(Blowfish, MalformedInputGivesNothing) {
    const CipherKey key = make_key("00112233445566778899aabbccddeeff", "0102030405060708");
    Blowfish enc(key);
    // Ten bytes pad to 16, so cutting 3 leaves 13, which is no multiple of the block size.
    Bytes good = enc.encrypt(text_bytes("0123456789"));
    const Bytes cases[] = {
        Bytes{},                              // empty
        Bytes(good.begin(), good.end() - 3),  // partial block
        hex("0000000000000000"),              // deciphers to a wrong pad byte
    };
    for (const auto& c : cases) {
        Blowfish dec(key);
        EXPECT_TRUE(dec.decrypt(c).empty());
    }
    Blowfish wrong(make_key("ffeeddccbbaa99887766554433221100", "0102030405060708"));
    EXPECT_TRUE(wrong.decrypt(good).empty());
}

TEST(Blowfish, EmptyKeyMakesNoCipher) {
    Blowfish none{CipherKey{}};
    EXPECT_FALSE(none.valid());
    EXPECT_TRUE(none.encrypt(text_bytes("abc")).empty());
    // Sixteen bytes are two whole blocks, so the empty result comes from the missing key and not
    // from the length.
    EXPECT_TRUE(none.decrypt(Bytes(16, 1)).empty());
}

TEST(CipherKeySetting, ParsesOnlyWellFormedText) {
    CipherKey k = parse_cipher_key(
        "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff:0102030405060708\n");
    EXPECT_EQ(k.key.size(), 32u);
    EXPECT_EQ(k.iv[7], 8);
    // In order: nothing, no colon, a 3-byte key, non-hex digits, a 7-byte IV and a 9-byte IV.
    for (const char* bad : {"", "0011", "001122:0102030405060708", "zz112233:0102030405060708",
                            "00112233:01020304050607", "0011223344556677:0102030405060708aa"}) {
        EXPECT_TRUE(parse_cipher_key(bad).empty()) << bad;
    }
}

}  // namespace
}  // namespace kopravel
