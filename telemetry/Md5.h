// MD5 (RFC 1321); no Windows calls.
#pragma once

#include <array>
#include <cstddef>

std::array<unsigned char, 16> Md5Digest(const void* bytes, size_t length);
