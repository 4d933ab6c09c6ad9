// The encodings a version file's signature and the maker's key arrive in; no
// Windows calls.
#pragma once

#include <string>
#include <vector>

// Standard base64 (with padding, white space ignored); false for anything else.
bool Base64Decode(const std::wstring& text, std::vector<unsigned char>& out);

// A DER-encoded ECDSA signature (SEQUENCE of two INTEGERs) as the 64-byte r||s that
// CNG verifies for P-256; false when it is not exactly that.
bool DerSignatureToP256(const std::vector<unsigned char>& der, std::vector<unsigned char>& raw);
