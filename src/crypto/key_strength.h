#pragma once

#include "crypto/public_key.h"

#include <optional>
#include <string>

// Why key is too weak to protect anything ("1024-bit modulus", "public exponent 1"), or nothing
// when it may be encrypted for: an RSA modulus of at least 2048 bits, an odd public exponent of
// at least 3, and OpenSSL's public key check passed. With exponent 1 the wrapped file key is the
// block itself, readable without any private key.
std::optional<std::string> KeyWeakness(const CPublicKey& key);

// The refusal of the key at location (a URL or a file) for weakness, as both front ends word it.
std::string TooWeakText(const std::string& location, const std::string& weakness);
