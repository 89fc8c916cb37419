/*
 * Reads a fixed-size head from an open file and matches it against the marks of the program's
 * three file kinds, setting kind or failing with a reason. A short file is no read error: the head
 * is cut to what arrived.
 */
#include "crypto/file_kind.h"

#include "crypto/encrypted_file.h"
#include "crypto/key_pair.h"
#include "crypto/public_key.h"
#include "util/failure_reason.h"
#include "util/unique_fd.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view kContainerMagicText(kContainerMagic.data(), kContainerMagic.size());
// The bytes read: as many as the longest of the three marks.
constexpr std::size_t kHeadSize =
    std::max({kContainerMagicText.size(), kKeyPairMagic.size(), kPublicKeyGuidLabel.size()});

} // namespace

bool ReadFileKind(int file, EFileKind& kind, std::string& reason)
{
    std::string head(kHeadSize, '\0');
    const long long got = ReadFull(file, head.data(), head.size());
    if (got < 0)
        return Fail(reason, "cannot read it: " + ErrnoText());
    // Once the head is cut, starts_with fails for any mark longer than the file, so a 2-byte file
    // falls to the last branch.
    head.resize(static_cast<std::size_t>(got));
    if (head.starts_with(kContainerMagicText))
        kind = EFileKind::Container;
    else if (head.starts_with(kKeyPairMagic))
        kind = EFileKind::KeyPair;
    else if (head.starts_with(kPublicKeyGuidLabel))
        kind = EFileKind::PublicKey;
    else
        return Fail(reason, "not a container, key pair file or public key file");
    return true;
}
