// Digests computed by the system's CNG, independently of the launcher's own code.
#pragma once

#include <string>

namespace testing_support {

// The digest of `bytes` with a CNG algorithm (BCRYPT_MD5_ALGORITHM, BCRYPT_SHA256_ALGORITHM,
// ...) as lower-case hex; empty when CNG cannot give it.
std::string CngHashHex(const wchar_t* algorithm, const std::string& bytes);

}  // namespace testing_support
