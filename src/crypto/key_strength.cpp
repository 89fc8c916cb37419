/*
 * Screens an RSA public key before anything is encrypted for it. It returns the first reason the
 * key is unfit: not RSA, a modulus under 2048 bits, an exponent of 0, 1 or an even one, or a
 * failed OpenSSL public check. TooWeakText puts such a reason into the refusal message.
 */
#include "crypto/key_strength.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>

namespace {

constexpr int kLeastModulusBits = 2048;

struct BignumFree {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
using UniqueBignum = std::unique_ptr<BIGNUM, BignumFree>;

struct OpensslTextFree {
    void operator()(char* text) const { OPENSSL_free(text); }
};

std::string DecimalText(const BIGNUM& number)
{
    // BN_bn2dec allocates the text; a null result is shown as a placeholder.
    const std::unique_ptr<char, OpensslTextFree> text(BN_bn2dec(&number));
    return text ? text.get() : "(unreadable)";
}

// Why the public exponent of key is unfit, or nothing when it is fit.
std::optional<std::string> ExponentWeakness(EVP_PKEY* key)
{
    BIGNUM* read = nullptr;
    // The call hands back a new BIGNUM the caller owns, which exponent then frees.
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &read) != 1)
        return "no public exponent";
    const UniqueBignum exponent(read);
    // 0 and 1 are caught first; every other even value is caught next, so 65537 or 3 passes.
    if (BN_is_zero(exponent.get()) || BN_is_one(exponent.get()))
        return "public exponent " + DecimalText(*exponent);
    if (!BN_is_odd(exponent.get()))
        return "even public exponent " + DecimalText(*exponent);
    return std::nullopt;
}

} // namespace

std::optional<std::string> KeyWeakness(const CPublicKey& key)
{
    EVP_PKEY* rsa = key.GetKey();
    if (rsa == nullptr || !EVP_PKEY_is_a(rsa, "RSA"))
        return "no RSA key";
    if (const int bits = EVP_PKEY_get_bits(rsa); bits < kLeastModulusBits)
        return std::to_string(bits) + "-bit modulus";
    if (std::optional<std::string> exponent = ExponentWeakness(rsa))
        return exponent;
    // The full check runs last, only for keys that passed the cheaper tests.
    const UniqueEvpPkeyCtx context(EVP_PKEY_CTX_new_from_pkey(nullptr, rsa, nullptr));
    if (!context || EVP_PKEY_public_check(context.get()) != 1)
        return "it fails OpenSSL's public key check";
    return std::nullopt;
}

std::string TooWeakText(const std::string& location, const std::string& weakness)
{
    return "the key at " + location + " is too weak to protect anything: " + weakness;
}
