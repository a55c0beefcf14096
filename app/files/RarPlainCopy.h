#pragma once
// Encrypted RAR 4 archives as RAR 2.9 and later write them (AES-128, the key
// drawn from the password and each block's salt) are decrypted here into a plain
// copy, which the RAR extractor then reads as any other archive: libarchive
// decompresses but cannot decrypt, and the installed unar derives wrong keys for
// them. RAR 4 keeps no check of the password: a wrong one shows as a header that
// fails its checksum (encrypted names) or as files that do (encrypted data).
#include <cstdint>
#include <string>

namespace rarplain {

enum class Kind {
    Plain,     // nothing is encrypted, or not RAR 4
    AES,       // one file, AES-encrypted data or headers: decrypted here
    AESVolume, // one volume of a set with AES: its parts cannot be joined here
    Other,     // the older ciphers of RAR 1.5 and 2.0
};

Kind kindOf(const std::string& path);

enum class Outcome { Done, WrongPassword, Unreadable, NoSpace };

// Writes the archive at path with every encrypted header and file decrypted to
// copy (created; removed again on failure).
Outcome writePlainCopy(const std::string& path, const std::string& password, const std::string& copy);

// The AES key and IV of a password and an 8-byte salt (empty: none), as RAR 2.9 derives them.
void deriveKey(const std::string& password, const std::string& salt, unsigned char key[16], unsigned char iv[16]);

} // namespace rarplain
