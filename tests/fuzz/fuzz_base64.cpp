// Base64 decoding against OpenSSL: what OpenSSL encodes decodes back, and any text
// decodes exactly when it is canonical base64 (OpenSSL's encoding of what it holds).
#include <openssl/evp.h>

#include "FuzzSupport.h"
#include "net/SignatureEncoding.h"

namespace {

std::string OpenSslEncode(const std::vector<unsigned char>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// The bytes of a canonical text, or false when it is not canonical.
bool CanonicalBytes(const std::wstring& text, std::vector<unsigned char>& bytes) {
    std::string stripped;
    for (wchar_t c : text) {
        if (IsSpace(c)) continue;
        if (c > 0x7F) return false;
        stripped += static_cast<char>(c);
    }
    bytes.clear();
    if (stripped.empty()) return true;
    if (stripped.size() % 4 != 0) return false;
    std::vector<unsigned char> decoded(stripped.size());
    int n = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(stripped.data()),
                            static_cast<int>(stripped.size()));
    if (n < 0) return false;
    size_t pad = 0;
    while (pad < 2 && stripped[stripped.size() - 1 - pad] == '=') ++pad;
    if (static_cast<size_t>(n) < pad) return false;
    decoded.resize(static_cast<size_t>(n) - pad);
    if (OpenSslEncode(decoded) != stripped) return false;
    bytes = decoded;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    bool roundTrip = in.ConsumeBool();
    if (roundTrip) {
        // Bytes encoded by OpenSSL, with white space inserted where the input says.
        std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<size_t>(0, 200));
        std::string encoded = OpenSslEncode(bytes);
        std::wstring text;
        static const wchar_t kSpace[] = L" \t\r\n";
        for (char c : encoded) {
            while (in.remaining_bytes() && in.ConsumeIntegralInRange<int>(0, 7) == 0) text += kSpace[in.ConsumeIntegralInRange<int>(0, 3)];
            text += static_cast<wchar_t>(c);
        }
        std::vector<unsigned char> out = {0x55};
        FUZZ_CHECK(Base64Decode(text, out));
        FUZZ_CHECK(out == bytes);
        return 0;
    }
    std::wstring text = fuzz::TakeWide(in, 400);
    std::vector<unsigned char> out = {0x55}, expected;
    bool canonical = CanonicalBytes(text, expected);
    bool decoded = Base64Decode(text, out);
    FUZZ_CHECK(decoded == canonical);
    if (decoded) FUZZ_CHECK(out == expected);
    return 0;
}
