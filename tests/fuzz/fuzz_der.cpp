// The DER signature decoder against OpenSSL's: any bytes are taken exactly when
// OpenSSL reads them as a strictly encoded ECDSA signature whose two integers are
// non-negative and fit 32 bytes, and then give OpenSSL's r and s.
#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include "FuzzSupport.h"
#include "net/SignatureEncoding.h"

namespace {

bool OpenSslRaw(const std::vector<unsigned char>& der, std::vector<unsigned char>& raw) {
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    if (!sig) return false;
    bool ok = p == der.data() + der.size();
    if (ok) {
        // Only the strict (DER) encoding counts: encoding it again gives the same bytes.
        unsigned char* again = nullptr;
        int n = i2d_ECDSA_SIG(sig, &again);
        ok = n == static_cast<int>(der.size()) && std::equal(der.begin(), der.end(), again);
        OPENSSL_free(again);
    }
    const BIGNUM *r = nullptr, *s = nullptr;
    ECDSA_SIG_get0(sig, &r, &s);
    ok = ok && !BN_is_negative(r) && !BN_is_negative(s) && BN_num_bytes(r) <= 32 && BN_num_bytes(s) <= 32;
    if (ok) {
        raw.assign(64, 0);
        BN_bn2binpad(r, raw.data(), 32);
        BN_bn2binpad(s, raw.data() + 32, 32);
    }
    ECDSA_SIG_free(sig);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    if (in.ConsumeBool()) {
        // A signature OpenSSL encodes from r and s given by the input.
        std::vector<unsigned char> r = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<size_t>(0, 32));
        std::vector<unsigned char> s = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<size_t>(0, 32));
        ECDSA_SIG* sig = ECDSA_SIG_new();
        BIGNUM* br = BN_bin2bn(r.data(), static_cast<int>(r.size()), nullptr);
        BIGNUM* bs = BN_bin2bn(s.data(), static_cast<int>(s.size()), nullptr);
        ECDSA_SIG_set0(sig, br, bs);
        unsigned char* der = nullptr;
        int n = i2d_ECDSA_SIG(sig, &der);
        FUZZ_CHECK(n > 0);
        std::vector<unsigned char> bytes(der, der + n), raw;
        OPENSSL_free(der);
        ECDSA_SIG_free(sig);
        FUZZ_CHECK(DerSignatureToP256(bytes, raw));
        std::vector<unsigned char> expected(64, 0);
        std::copy(r.begin(), r.end(), expected.begin() + static_cast<long>(32 - r.size()));
        std::copy(s.begin(), s.end(), expected.begin() + static_cast<long>(64 - s.size()));
        FUZZ_CHECK(raw == expected);
        return 0;
    }
    std::vector<unsigned char> der = in.ConsumeRemainingBytes<unsigned char>(), raw = {1}, expected;
    bool taken = DerSignatureToP256(der, raw);
    FUZZ_CHECK(taken == OpenSslRaw(der, expected));
    if (taken) FUZZ_CHECK(raw == expected);
    else FUZZ_CHECK(raw.empty());
    return 0;
}
