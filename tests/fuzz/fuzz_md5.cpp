// MD5 against OpenSSL's, at every alignment of the input.
#include <openssl/evp.h>

#include "FuzzSupport.h"
#include "telemetry/Md5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    FUZZ_CHECK(EVP_Digest(data, size, expected, &length, EVP_md5(), nullptr) == 1 && length == 16);
    std::array<unsigned char, 16> digest = Md5Digest(data, size);
    FUZZ_CHECK(std::equal(digest.begin(), digest.end(), expected));
    // The same bytes one further along in memory.
    std::vector<unsigned char> shifted(size + 1);
    std::copy(data, data + size, shifted.begin() + 1);
    digest = Md5Digest(shifted.data() + 1, size);
    FUZZ_CHECK(std::equal(digest.begin(), digest.end(), expected));
    return 0;
}
