// CNG (bcrypt.dll) through one typed entry point per call, loaded when a
// signature or a digest is first needed. Windows XP has no bcrypt.dll; there, and
// wherever it cannot load, every call returns STATUS_DLL_NOT_FOUND.
#pragma once

#include <windows.h>
#include <bcrypt.h>

namespace win {
namespace cng {

NTSTATUS OpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR id, LPCWSTR implementation, ULONG flags);
NTSTATUS CloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);
NTSTATUS CreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR object, ULONG objectSize,
                    PUCHAR secret, ULONG secretSize, ULONG flags);
NTSTATUS HashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG size, ULONG flags);
NTSTATUS FinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG size, ULONG flags);
NTSTATUS DestroyHash(BCRYPT_HASH_HANDLE hash);
NTSTATUS ImportKeyPair(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE importKey, LPCWSTR blobType,
                       BCRYPT_KEY_HANDLE* key, PUCHAR input, ULONG size, ULONG flags);
NTSTATUS DestroyKey(BCRYPT_KEY_HANDLE key);
NTSTATUS VerifySignature(BCRYPT_KEY_HANDLE key, void* padding, PUCHAR hash, ULONG hashSize, PUCHAR signature,
                         ULONG signatureSize, ULONG flags);

}  // namespace cng
}  // namespace win
