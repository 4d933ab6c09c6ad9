/*
 * Tests the SHA-256 digest in lower-case hex and the P-256 check of a signature over a text made
 * of version, range and digest. The signature is a fixed constant, so a change to the text that
 * SignedVersionText builds, or to the configured key, makes the one positive check fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "build_config.h"
#include "net/Signature.h"
#include "net/VersionRules.h"

namespace {

// Made with tools/sign-release for a 3-byte "abc" installer and tests/keys/update-test-key.pem.
const wchar_t kSha[] = L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const wchar_t kSignature[] =
    L"MEYCIQCh2R0Mj+/FoCdPBqlf38qLMxTX8WMPKx5dkIjOh+YS8QIhAOPchpnexeM1HdSmVt6A6Mx7mXZQlANNhTWWInAb4Cza";

TEST(Signature, Sha256KnownAnswers) {
    EXPECT_EQ(Sha256Hex("abc", 3), kSha);
    EXPECT_EQ(Sha256Hex("", 0), L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Signature, SignedVersionTextVerifiesAndAnyChangeFails) {
    const std::wstring key = TARNLET_UPDATE_PUBKEY;
    EXPECT_TRUE(VerifyP256Signature(key, SignedVersionText(L"2.0.0.1", L"1990-2005", kSha), kSignature));
    // Another version, range or digest, or a changed signature, does not verify.
    EXPECT_FALSE(VerifyP256Signature(key, SignedVersionText(L"2.0.0.2", L"1990-2005", kSha), kSignature));
    // An empty range is a different signed text, so a range cannot be dropped from a signed
    // version.
    EXPECT_FALSE(VerifyP256Signature(key, SignedVersionText(L"2.0.0.1", L"", kSha), kSignature));
    EXPECT_FALSE(VerifyP256Signature(key, SignedVersionText(L"2.0.0.1", L"1990-2005", std::wstring(64, L'0')),
                                     kSignature));
    std::wstring tampered = kSignature;
    // Picks a letter that surely differs from the present one and stays within the Base64
    // alphabet, so the text is not refused merely for a foreign character.
    tampered[20] = tampered[20] == L'A' ? L'B' : L'A';
    EXPECT_FALSE(VerifyP256Signature(key, SignedVersionText(L"2.0.0.1", L"1990-2005", kSha), tampered));
    // Malformed keys and signatures are refusals, not errors.
    EXPECT_FALSE(VerifyP256Signature(L"", SignedVersionText(L"2.0.0.1", L"1990-2005", kSha), kSignature));
    // Cuts off the first four characters, which leaves a key text that is not empty but
    // incomplete.
    EXPECT_FALSE(VerifyP256Signature(key.substr(4), SignedVersionText(L"2.0.0.1", L"1990-2005", kSha), kSignature));
    EXPECT_FALSE(VerifyP256Signature(key, SignedVersionText(L"2.0.0.1", L"1990-2005", kSha), L""));
    EXPECT_FALSE(VerifyP256Signature(key, SignedVersionText(L"2.0.0.1", L"1990-2005", kSha), L"!!!"));
}

}  // namespace
