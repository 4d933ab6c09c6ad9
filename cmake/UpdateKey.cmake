# The update key's checks at configure time. A build without a key can never
# offer an upgrade; a release build must carry the maker's real key.
set(TARNLET_UPDATE_PUBKEY "" CACHE STRING "Update signing public key (base64 of the 65-byte P-256 point)")
option(TARNLET_REQUIRE_UPDATE_KEY "Refuse to configure without the maker's TARNLET_UPDATE_PUBKEY" OFF)

string(STRIP "${TARNLET_UPDATE_PUBKEY}" _tarnlet_key)
if(_tarnlet_key STREQUAL "")
  if(TARNLET_REQUIRE_UPDATE_KEY)
    message(FATAL_ERROR "TARNLET_UPDATE_PUBKEY is required: pass the maker's public key, "
                        "e.g. cmake --preset release -DTARNLET_UPDATE_PUBKEY=<base64 point>")
  endif()
  message(WARNING "TARNLET_UPDATE_PUBKEY is not set: this build can never offer an upgrade "
                  "(no version file can carry a signature it accepts).")
elseif(TARNLET_REQUIRE_UPDATE_KEY)
  # Base64 of 65 bytes is 88 characters ending in one '='; the first byte 0x04
  # (an uncompressed point) makes the first two 'B' and one of A-P, and the last
  # character before '=' carries two zero bits.
  if(NOT _tarnlet_key MATCHES "^B[A-P][A-Za-z0-9+/][A-Za-z0-9+/]*[AEIMQUYcgkosw048]=$")
    set(_tarnlet_key_bad TRUE)
  else()
    string(LENGTH "${_tarnlet_key}" _tarnlet_key_length)
    if(NOT _tarnlet_key_length EQUAL 88)
      set(_tarnlet_key_bad TRUE)
    endif()
  endif()
  if(_tarnlet_key_bad)
    message(FATAL_ERROR "TARNLET_UPDATE_PUBKEY is not a valid key: it must be the base64 of a "
                        "65-byte uncompressed P-256 point (first byte 0x04).")
  endif()
  file(READ "${CMAKE_CURRENT_LIST_DIR}/../tests/keys/update-test-key.pub.b64" _tarnlet_test_key)
  string(STRIP "${_tarnlet_test_key}" _tarnlet_test_key)
  if(_tarnlet_key STREQUAL _tarnlet_test_key)
    message(FATAL_ERROR "TARNLET_UPDATE_PUBKEY is the test key of tests/keys/, whose private half "
                        "is public: a release build needs the maker's own key.")
  endif()
endif()
