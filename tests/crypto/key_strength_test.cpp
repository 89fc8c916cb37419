#include "crypto/key_strength.h"

#include "crypto/key_pair.h"
#include "support/key_test_support.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyWeakness, AKeyPairOfTheProgramIsStrongEnough)
{
    EXPECT_EQ(KeyWeakness(SharedKeyPair()), std::nullopt);
}

TEST(KeyWeakness, SaysWhyEachWeakKeyIsRefused)
{
    CScratchFolder scratch;
    for (const SWeakKeyFile& weak : WeakKeyFiles()) {
        WriteWholeFile(scratch / weak.m_name, weak.m_image);
        const std::unique_ptr<CPublicKey> key = ReadPublicKeyFile(scratch / weak.m_name);
        ASSERT_TRUE(key) << weak.m_name;
        EXPECT_EQ(KeyWeakness(*key), weak.m_weakness) << weak.m_name;
    }
}

TEST(KeyWeakness, NoKeyIsNoStrongKey)
{
    EXPECT_EQ(KeyWeakness(CPublicKey()), "no RSA key");
}

} // namespace
