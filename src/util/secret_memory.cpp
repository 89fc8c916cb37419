/*
 * Wraps prctl to make the process undumpable, and OpenSSL's cleanse to wipe string buffers.
 */
#include "util/secret_memory.h"

#include <openssl/crypto.h>
#include <sys/prctl.h>

bool KeepMemoryPrivate()
{
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

void WipeText(std::string& text)
{
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}
