/*
 * Strictly decodes base64 text and DER signatures into bytes. DerSignatureToP256 lets ReadInteger
 * take r and then s, each call moving the shared position on, and joins them into 64 bytes. After
 * a failure Base64Decode may leave partial output, while DerSignatureToP256 leaves it empty.
 */
#include "net/SignatureEncoding.h"

bool Base64Decode(const std::wstring& text, std::vector<unsigned char>& out) {
    out.clear();
    unsigned long buffer = 0;
    int bits = 0, padding = 0, symbols = 0;
    for (wchar_t c : text) {
        if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') continue;
        int v;
        if (c >= L'A' && c <= L'Z') v = c - L'A';
        else if (c >= L'a' && c <= L'z') v = c - L'a' + 26;
        else if (c >= L'0' && c <= L'9') v = c - L'0' + 52;
        else if (c == L'+') v = 62;
        else if (c == L'/') v = 63;
        else if (c == L'=') {
            ++padding;
            ++symbols;
            continue;
        } else return false;
        if (padding) return false;  // data after padding
        ++symbols;
        // At most 12 low bits are still needed here, so older bits may fall off the top.
        buffer = (buffer << 6) | static_cast<unsigned long>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
        }
    }
    if (symbols % 4 != 0 || padding > 2) return false;
    // "TQ==" leaves four zero bits and gives 0x4D; "TR==" leaves 0001 and is refused.
    if ((buffer & ((1UL << bits) - 1)) != 0) return false;  // non-zero leftover bits
    return true;
}

namespace {
// One DER INTEGER at `p`, as a big-endian unsigned value of at most 32 bytes.
bool ReadInteger(const std::vector<unsigned char>& der, size_t& p, std::vector<unsigned char>& value) {
    if (p + 2 > der.size() || der[p] != 0x02) return false;
    size_t len = der[p + 1];
    p += 2;
    // 33 bytes allow for the zero that keeps a 32-byte value with its top bit set positive.
    if (len == 0 || len > 33 || p + len > der.size()) return false;
    if (der[p] & 0x80) return false;                          // negative
    if (len > 1 && der[p] == 0 && !(der[p + 1] & 0x80)) return false;  // not minimal
    size_t start = p, end = p + len;
    while (start < end - 1 && der[start] == 0) ++start;
    if (end - start > 32) return false;
    // Pads on the left: a 31-byte value gets one zero, so s starts at byte 32 of the result.
    value.assign(32 - (end - start), 0);
    value.insert(value.end(), der.begin() + static_cast<long>(start), der.begin() + static_cast<long>(end));
    p = end;
    return true;
}
}  // namespace

bool DerSignatureToP256(const std::vector<unsigned char>& der, std::vector<unsigned char>& raw) {
    raw.clear();
    // The shortest form has 8 bytes: a 2-byte header and two INTEGERs of 3 bytes.
    if (der.size() < 8 || der[0] != 0x30) return false;
    size_t len = der[1];
    if (len & 0x80 || len + 2 != der.size()) return false;  // P-256 signatures are short-form
    size_t p = 2;
    std::vector<unsigned char> r, s;
    // The position must end exactly at the end, so bytes after s are refused.
    if (!ReadInteger(der, p, r) || !ReadInteger(der, p, s) || p != der.size()) return false;
    raw = r;
    raw.insert(raw.end(), s.begin(), s.end());
    return true;
}
