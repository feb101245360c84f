// SHA-256 and its HMAC (FIPS 180-4, RFC 2104), and base64 (RFC 4648), for
// the cancel locks of articles leaving the system.
#pragma once
#include <string>

// The 32-byte digest of data.
std::string sha256(const std::string& data);
std::string hmac_sha256(const std::string& key, const std::string& data);
std::string base64(const std::string& data);
