/*
 * Computes SHA-256 digests of memory or of an open file through CNG, and checks ECDSA P-256
 * signatures over such a digest. The CNG objects are local to the call that opens them, so calls
 * share no state. VerifyP256Signature decodes both base64 texts, repacks the key as a CNG blob,
 * hashes the message and only then verifies. A failed step ends the call with false or an empty
 * string, so a caller cannot tell a wrong signature from a CNG failure.
 */
#include "net/Signature.h"

#include <windows.h>

#include <cstring>

#include "net/SignatureEncoding.h"
#include "win/Cng.h"
#include "win/Handles.h"

namespace {
bool Ok(NTSTATUS status) { return status >= 0; }
}  // namespace

bool Sha256(const void* data, size_t size, unsigned char digest[32]) {
    win::CngAlgorithm sha;
    if (!Ok(win::cng::OpenAlgorithmProvider(sha.Receive(), BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
    win::CngHash hash;
    if (!Ok(win::cng::CreateHash(sha.Get(), hash.Receive(), nullptr, 0, nullptr, 0, 0))) return false;
    // Empty input skips HashData; finishing the untouched hash then gives the digest of zero
    // bytes.
    if (size && !Ok(win::cng::HashData(hash.Get(), static_cast<PUCHAR>(const_cast<void*>(data)),
                                     static_cast<ULONG>(size), 0)))
        return false;
    return Ok(win::cng::FinishHash(hash.Get(), digest, 32, 0));
}

namespace {
std::wstring DigestHex(const unsigned char digest[32]) {
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring out;
    for (int i = 0; i < 32; ++i) {
        // High half first: byte 0x3A becomes "3", then "a".
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}
}  // namespace

std::wstring Sha256Hex(const void* data, size_t size) {
    unsigned char digest[32];
    if (!Sha256(data, size, digest)) return std::wstring();
    return DigestHex(digest);
}

std::wstring Sha256HexOfFile(void* fileHandle) {
    win::CngAlgorithm sha;
    if (!Ok(win::cng::OpenAlgorithmProvider(sha.Receive(), BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return L"";
    win::CngHash hash;
    if (!Ok(win::cng::CreateHash(sha.Get(), hash.Receive(), nullptr, 0, nullptr, 0, 0))) return L"";
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(static_cast<HANDLE>(fileHandle), buffer.data(), static_cast<DWORD>(buffer.size()), &read,
                        nullptr))
            return L"";
        // A successful read of zero bytes is the end of the file. A read error returns empty
        // above, so a partly read file never yields a digest.
        if (read == 0) break;
        if (!Ok(win::cng::HashData(hash.Get(), buffer.data(), read, 0))) return L"";
    }
    unsigned char digest[32];
    if (!Ok(win::cng::FinishHash(hash.Get(), digest, 32, 0))) return L"";
    return DigestHex(digest);
}

bool VerifyP256Signature(const std::wstring& publicKeyBase64, const std::string& message,
                         const std::wstring& signatureBase64) {
    std::vector<unsigned char> point, der, raw;
    // 0x04 marks an uncompressed point, followed by X and Y of 32 bytes each: 1 + 64 = 65.
    if (!Base64Decode(publicKeyBase64, point) || point.size() != 65 || point[0] != 0x04) return false;
    if (!Base64Decode(signatureBase64, der) || !DerSignatureToP256(der, raw)) return false;

    // BCRYPT_ECCKEY_BLOB followed by X and Y.
    std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
    BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    std::memcpy(blob.data(), &header, sizeof(header));
    // Starts at byte 1, because the blob has no room for the 0x04 mark.
    std::memcpy(blob.data() + sizeof(header), point.data() + 1, 64);

    win::CngAlgorithm ecdsa;
    if (!Ok(win::cng::OpenAlgorithmProvider(ecdsa.Receive(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) return false;
    win::CngKey key;
    if (!Ok(win::cng::ImportKeyPair(ecdsa.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.Receive(), blob.data(),
                                  static_cast<ULONG>(blob.size()), 0)))
        return false;
    unsigned char digest[32];
    if (!Sha256(message.data(), message.size(), digest)) return false;
    // Compared with 0 instead of going through Ok, which would accept positive status codes as
    // well.
    return win::cng::VerifySignature(key.Get(), nullptr, digest, sizeof(digest), raw.data(),
                                   static_cast<ULONG>(raw.size()), 0) == 0;
}
