// The key check kept with the records: a random salt and a digest of the key phrase the
// records are enciphered in, so that a program holding another phrase is refused before it
// writes a record nobody could read. The digest is salted and stretched, so the check gives
// the phrase away no more easily than the records themselves do.
#pragma once

#include "text/Outcome.h"

#include <string>

namespace tallowick {

struct KeyCheck {
    std::string salt;   // 32 hexadecimal digits
    std::string digest; // 64 hexadecimal digits
    bool operator==(const KeyCheck&) const = default;
};

// The digest of phrase under salt: PBKDF2 with HMAC-SHA-256.
std::string KeyDigest(const std::string& salt, const Text& phrase);

// A new random salt.
std::string NewKeySalt();

// A check of phrase under a new random salt.
KeyCheck NewKeyCheck(const Text& phrase);

// Whether check was made from phrase.
bool KeyCheckFits(const KeyCheck& check, const Text& phrase);

// SHA-256 of bytes and PBKDF2-HMAC-SHA-256 (one block), in lower-case hexadecimal; here for
// the tests against the standards' vectors.
std::string Sha256Hex(const std::string& bytes);
std::string Pbkdf2Sha256Hex(const std::string& password, const std::string& salt, int rounds);

} // namespace tallowick
