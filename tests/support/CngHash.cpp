/*
 * Hashes a byte string in one pass through CNG and writes the digest as hex, with a single exit
 * path that releases whatever was opened.
 */
#include "support/CngHash.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <vector>

namespace testing_support {

std::string CngHashHex(const wchar_t* algorithm, const std::string& bytes) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    DWORD length = 0, got = 0;
    std::vector<unsigned char> digest;
    // The chain stops at the first failure, so a handle not reached stays null and is skipped in
    // the clean-up.
    bool ok = BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg, algorithm, nullptr, 0)) &&
              BCRYPT_SUCCESS(::BCryptGetProperty(alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length),
                                                 sizeof(length), &got, 0)) &&
              BCRYPT_SUCCESS(::BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0)) &&
              BCRYPT_SUCCESS(::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                              static_cast<ULONG>(bytes.size()), 0));
    if (ok) {
        // The size comes from the algorithm itself: SHA-256 reports 32 bytes, which become 64 hex
        // characters.
        digest.resize(length);
        ok = BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest.data(), length, 0));
    }
    if (hash) ::BCryptDestroyHash(hash);
    if (alg) ::BCryptCloseAlgorithmProvider(alg, 0);
    if (!ok) return std::string();
    std::string hex;
    // Two digits and the terminator; byte 10 gives "0a", keeping its leading zero.
    char two[3];
    for (unsigned char b : digest) {
        std::snprintf(two, sizeof(two), "%02x", b);
        hex += two;
    }
    return hex;
}

}  // namespace testing_support
