// SHA-256 and ECDSA P-256 verification through CNG.
#pragma once

#include <string>
#include <vector>

// The SHA-256 of the bytes; false when CNG cannot compute it.
bool Sha256(const void* data, size_t size, unsigned char digest[32]);
// 64 lowercase hexadecimal digits, or empty on failure.
std::wstring Sha256Hex(const void* data, size_t size);
// The same for what is left to read from an open file, streamed; empty on failure.
std::wstring Sha256HexOfFile(void* fileHandle);

// Whether `signatureBase64` (DER, base64) is a valid ECDSA P-256 / SHA-256 signature
// of `message` under `publicKeyBase64` (the base64 of the key's 65-byte
// uncompressed point). Anything malformed verifies as false.
bool VerifyP256Signature(const std::wstring& publicKeyBase64, const std::string& message,
                         const std::wstring& signatureBase64);
