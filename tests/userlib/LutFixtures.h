#pragma once
// Profile LUT files written as XMP text by the test: the payloads are PNG
// identity LUTs, enciphered with Blowfish-CBC straight from OpenSSL and
// base64-encoded by OpenSSL, independent of the readers under test.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/evp.h>

#include <cstring>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kopravel/Cipher.h"

namespace kopravel::test {

inline CipherKey test_key() {
    CipherKey k;
    for (int i = 0; i < 32; ++i) k.key.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    for (int i = 0; i < 8; ++i) k.iv[i] = static_cast<std::uint8_t>(0xa0 + i);
    return k;
}

inline std::string test_key_text() {
    static const char* digits = "0123456789abcdef";
    CipherKey k = test_key();
    std::string s;
    for (auto b : k.key) s += {digits[b >> 4], digits[b & 15]};
    s += ':';
    for (auto b : k.iv) s += {digits[b >> 4], digits[b & 15]};
    return s;
}

// A square identity LUT of n^2 points in an n^3 by n^3 PNG; `shift` changes the content.
inline ByteVector identity_lut_png(int n = 2, int shift = 0) {
    const int size = n * n;
    const int side = n * n * n;
    cv::Mat img(side, side, CV_8UC3);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            int i = y * side + x;
            int r = i % size, g = (i / size) % size, b = i / (size * size);
            img.at<cv::Vec3b>(y, x) = cv::Vec3b(
                static_cast<uchar>((b * 255 / (size - 1) + shift) & 255),
                static_cast<uchar>(g * 255 / (size - 1)), static_cast<uchar>(r * 255 / (size - 1)));
        }
    }
    std::vector<uchar> png;
    cv::imencode(".png", img, png);
    return ByteVector(png.begin(), png.end());
}

// Enciphers the payloads of one file as one CBC chain (PKCS padding per payload).
inline std::vector<ByteVector> encipher_chain(const std::vector<ByteVector>& plains,
                                              const CipherKey& key) {
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(key.key.size()), key.key.data());
    unsigned char iv[8];
    std::memcpy(iv, key.iv.data(), 8);
    std::vector<ByteVector> out;
    for (const auto& p : plains) {
        ByteVector padded = p;
        std::size_t pad = 8 - p.size() % 8;
        padded.insert(padded.end(), pad, static_cast<std::uint8_t>(pad));
        ByteVector c(padded.size());
        BF_cbc_encrypt(padded.data(), c.data(), static_cast<long>(padded.size()), &schedule, iv,
                       BF_ENCRYPT);
        out.push_back(std::move(c));
    }
    return out;
}

inline std::string base64_lines(const ByteVector& data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                            static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    std::string wrapped;
    for (std::size_t i = 0; i < out.size(); i += 76) wrapped += out.substr(i, 76) + "\n";
    return wrapped;
}

struct PacketFixture {
    bool mlut = false;
    std::map<std::string, std::string> attributes;  // name after the attribute prefix
    std::vector<int> license_matrix;
    std::vector<std::string> payloads;  // clutList items 1, 2, ... (base64 text)
};

// XMP text: attributes and payload list are Seqs holding one struct; the
// licence matrix and the payload list hold qualified items, so each element is
// its own datum.
inline std::string make_packet(const PacketFixture& packet) {
    const std::string attr = packet.mlut ? "mlutAttributes" : "clutAttributes";
    std::string x = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:Kopravel="http://ns.kopravel.test/profiles/1.0/">
)";
    x += "   <Kopravel:" + attr + ".undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\">\n";
    for (const auto& [name, value] : packet.attributes)
        x += "    <rdf:" + name + ">" + value + "</rdf:" + name + ">\n";
    if (!packet.license_matrix.empty()) {
        x += "    <rdf:nslicenseMatrix><rdf:Seq>\n";
        for (int v : packet.license_matrix) {
            x += "     <rdf:li><rdf:Description><rdf:value>" + std::to_string(v) +
                 "</rdf:value><Kopravel:kind>int</Kopravel:kind></rdf:Description></rdf:li>\n";
        }
        x += "    </rdf:Seq></rdf:nslicenseMatrix>\n";
    }
    x += "   </rdf:li></rdf:Seq></Kopravel:" + attr + ".undo>\n";
    if (!packet.payloads.empty()) {
        x += "   <Kopravel:mlutClutList.undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\">\n    "
             "<rdf:clutList><rdf:Seq>\n";
        for (const auto& text : packet.payloads) {
            x += "     <rdf:li><rdf:Description><rdf:value>" + text +
                 "</rdf:value><Kopravel:kind>png</Kopravel:kind></rdf:Description></rdf:li>\n";
        }
        x += "    </rdf:Seq></rdf:clutList>\n   </rdf:li></rdf:Seq></Kopravel:mlutClutList.undo>\n";
    }
    x += "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
    return x;
}

}  // namespace kopravel::test
