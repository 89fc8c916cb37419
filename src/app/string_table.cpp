/*
 * Holds every program text in one array whose position is its id minus kFirstStringId, so
 * StringText finds a text by subtraction rather than by searching m_nId. That lookup is right only
 * while each entry's m_nId equals kFirstStringId plus its position, which the strict 101 to 147
 * order below keeps.
 */
#include "app/string_table.h"

// Kept exactly as written, odd spelling included: the tests compare the windows' texts with these.
const SStringResource kStringTable[kLastStringId - kFirstStringId + 1] = {
    {101, "&About Pellmar-Gate..."},
    {102, "&Key Management..."},
    {103, "Failed to initialize Windows Socket."},
    {104, "&Internet Settings..."},
    {105, "Conf files have problems."},
    {106, "Pellmar-Gate"},
    {107, "Failed to write Internet Settings."},
    {108, "FTP configurations is wrong."},
    {109, "URL configurations is wrong."},
    {110, "Create new destination."},
    {111, "Modify the destination."},
    {112, "Set name."},
    {113, "The name is already exist."},
    {114, "Are you sure to delete destination %s?"},
    {115, "Encrypted files(*.enp)|*.enp|All files(*.*)|*.*||"},
    {116, "Failed to create key pair."},
    {117, "Start key pair creation."},
    {118, "Key pair creation finished."},
    {119, "Are you sure to delete key pair %s?"},
    {120, "Key pair export files(*.exp)|*.exp|ALl files(*.*)|*.*||"},
    {121, "Failed to export key pair."},
    {122, "Export key pair"},
    {123, "Set file name."},
    {124, "Key pair export file is not exist."},
    {125, "Incorrect key export file."},
    {126, "Key pair is already exist."},
    {127, "Failed to create ey pair file."},
    {128, "Failed to FTP upload public key."},
    {129, "Failed to create temporary public key file."},
    {130, "Failed to HTTP downlaod public key."},
    {131, "URL assign culd be wrong."},
    {132, "Are you register public key."},
    {133, "URL is already exist."},
    {134, "URL could not reachable.\ncontinue anyway?"},
    {135, "Creating key file locally."},
    {136, "FTP uploading..."},
    {137, "HTTP downloading..."},
    {138, "Finsished key creation."},
    {139, "Not a public key.\ncontinue anyway?"},
    {140, "&Decrypt..."},
    {141, "Export public key"},
    {142, "Public key export files(*.key)|*.key|All files(*.*)|*.*||"},
    {143, "Failed to export public key"},
    {144, "Failed to encrypt."},
    {145, "All files(*.*)|*.*||"},
    {146, "Cannot decrypt."},
    {147, "Cannot download public key."},
};

// Looks up by position, not by m_nId: id 114 gives kStringTable[13], the delete-destination
// question.
const char* StringText(int id)
{
    // Keeps the index within the array's 47 entries, since id 100 or 148 would land outside it,
    // and gives an empty text rather than a null pointer, so a caller can use the result without
    // checking.
    if (id < kFirstStringId || id > kLastStringId)
        return "";
    return kStringTable[id - kFirstStringId].m_pszText;
}
