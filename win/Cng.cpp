/*
 * Forwards each CNG call to the export of the same purpose in bcrypt.dll, so the program has no
 * import on that library and still starts where it is absent. A wrapper looks up its function
 * pointer through the shared Bcrypt() object, keeps it in a local static and passes it with the
 * arguments to Call. Call either runs the function and returns its status unchanged or, for a null
 * pointer, returns kDllNotFound. No handle or other state is kept between calls, so the order of
 * open, use and destroy is the caller's to keep.
 */
#include "win/Cng.h"

#include "win/SystemDll.h"

namespace win {
namespace cng {

namespace {

// Negative as an NTSTATUS, so a caller that tests for success treats a missing library like any
// other failed call.
const NTSTATUS kDllNotFound = static_cast<NTSTATUS>(0xC0000135L);

SystemDll& Bcrypt() noexcept {
    // A local static is built on first use, so nothing is loaded until some wrapper runs, and all
    // wrappers share this one object.
    static SystemDll dll(L"bcrypt.dll");
    return dll;
}

// Each entry point is resolved once, on its first call.
template <class Fn, class... Args>
NTSTATUS Call(Fn fn, Args... args) {
    // Out-parameters are left untouched on the null path, so callers must initialise their handles
    // and check the status before using them.
    return fn ? fn(args...) : kDllNotFound;
}

}  // namespace

NTSTATUS OpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR id, LPCWSTR implementation, ULONG flags) {
    using Fn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
    // Fn must repeat the exported signature exactly, WINAPI included, because nothing checks the
    // cast pointer. A null result is kept too, so a failed lookup is not tried again.
    static const Fn fn = Bcrypt().Entry<Fn>("BCryptOpenAlgorithmProvider");
    return Call(fn, algorithm, id, implementation, flags);
}

NTSTATUS CloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags) {
    using Fn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);
    static const Fn fn = Bcrypt().Entry<Fn>("BCryptCloseAlgorithmProvider");
    return Call(fn, algorithm, flags);
}

NTSTATUS CreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR object, ULONG objectSize,
                    PUCHAR secret, ULONG secretSize, ULONG flags) {
    using Fn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
    static const Fn fn = Bcrypt().Entry<Fn>("BCryptCreateHash");
    return Call(fn, algorithm, hash, object, objectSize, secret, secretSize, flags);
}

NTSTATUS HashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG size, ULONG flags) {
    using Fn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
    static const Fn fn = Bcrypt().Entry<Fn>("BCryptHashData");
    return Call(fn, hash, input, size, flags);
}

NTSTATUS FinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG size, ULONG flags) {
    using Fn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
    static const Fn fn = Bcrypt().Entry<Fn>("BCryptFinishHash");
    return Call(fn, hash, output, size, flags);
}

NTSTATUS DestroyHash(BCRYPT_HASH_HANDLE hash) {
    using Fn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
    static const Fn fn = Bcrypt().Entry<Fn>("BCryptDestroyHash");
    return Call(fn, hash);
}

NTSTATUS ImportKeyPair(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE importKey, LPCWSTR blobType,
                       BCRYPT_KEY_HANDLE* key, PUCHAR input, ULONG size, ULONG flags) {
    using Fn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_KEY_HANDLE, LPCWSTR, BCRYPT_KEY_HANDLE*, PUCHAR, ULONG, ULONG);
    static const Fn fn = Bcrypt().Entry<Fn>("BCryptImportKeyPair");
    return Call(fn, algorithm, importKey, blobType, key, input, size, flags);
}

NTSTATUS DestroyKey(BCRYPT_KEY_HANDLE key) {
    using Fn = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE);
    static const Fn fn = Bcrypt().Entry<Fn>("BCryptDestroyKey");
    return Call(fn, key);
}

NTSTATUS VerifySignature(BCRYPT_KEY_HANDLE key, void* padding, PUCHAR hash, ULONG hashSize, PUCHAR signature,
                         ULONG signatureSize, ULONG flags) {
    using Fn = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE, void*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
    static const Fn fn = Bcrypt().Entry<Fn>("BCryptVerifySignature");
    // A signature that does not match is reported through the status as well, so only a success
    // status means verified; kDllNotFound must count as not verified.
    return Call(fn, key, padding, hash, hashSize, signature, signatureSize, flags);
}

}  // namespace cng
}  // namespace win
