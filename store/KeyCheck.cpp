// The key check's digest: SHA-256 and HMAC as their standards give them, and PBKDF2 over them,
// written out here since nothing the store links offers them.
#include "store/KeyCheck.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tallowick {
namespace {

using Digest = std::array<std::uint8_t, 32>;

// Rounds of PBKDF2: a guess at the phrase costs this many HMACs, a write one set of them.
constexpr int kRounds = 10000;

// Compress uses entry i in round i, so both order and values matter: one altered entry changes the
// digests, and key checks made earlier stop fitting.
constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay between 1 and 31, since a shift by 0 on one side means a shift by 32 on the other,
// which is undefined for a 32-bit value.
std::uint32_t Rotate(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// A running hash: Add may be called many times with pieces of any size, then Finish once, which
// pads the state in place. Copying the object forks the hash at that point, which Hmac relies on.
class Sha256 {
public:
    void Add(const std::uint8_t* data, std::size_t size) {
        length_ += size;
        while (size > 0) {
            // Takes no more than the block has room for. With 60 bytes held and 10 arriving, 4
            // complete the block and are compressed, and the other 6 start the next one.
            const std::size_t take = std::min(size, block_.size() - filled_);
            std::memcpy(block_.data() + filled_, data, take);
            filled_ += take;
            data += take;
            size -= take;
            if (filled_ == block_.size()) {
                Compress();
                filled_ = 0;
            }
        }
    }
    void Add(const std::string& text) { Add(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }
    void Add(const Digest& digest) { Add(digest.data(), digest.size()); }

    Digest Finish() {
        // Read before the padding goes in, because Add counts the padding bytes in length_ too.
        const std::uint64_t bits = length_ * 8;
        const std::uint8_t one = 0x80;
        Add(&one, 1);
        const std::uint8_t zero = 0;
        // Leaves exactly 8 bytes for the length. A 3-byte message gets the 0x80 and 52 zeros in
        // one block; a 60-byte one gets 3 zeros to finish its block, then 56 in another.
        while (filled_ != 56) {
            Add(&zero, 1);
        }
        std::uint8_t end[8];
        for (int i = 0; i < 8; ++i) {
            end[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        }
        // Fills the block to 64, so Add compresses it and state_ is final when read below.
        Add(end, 8);
        Digest digest{};
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 4; ++j) {
                digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
            }
        }
        return digest;
    }

private:
    void Compress() {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            // Bytes are read high first whatever the machine's byte order. The casts come before
            // the shifts because a byte would otherwise be promoted to signed int.
            w[i] = static_cast<std::uint32_t>(block_[4 * i]) << 24 |
                   static_cast<std::uint32_t>(block_[4 * i + 1]) << 16 |
                   static_cast<std::uint32_t>(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
        }
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t v[8];
        std::memcpy(v, state_, sizeof v);
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = Rotate(v[4], 6) ^ Rotate(v[4], 11) ^ Rotate(v[4], 25);
            const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const std::uint32_t t1 = v[7] + s1 + choice + kRoundConstants[i] + w[i];
            const std::uint32_t s0 = Rotate(v[0], 2) ^ Rotate(v[0], 13) ^ Rotate(v[0], 22);
            const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            const std::uint32_t t2 = s0 + majority;
            // Moved from the last word down, so each takes its neighbour's old value; t1 and t2
            // were computed before any of them changed.
            v[7] = v[6];
            v[6] = v[5];
            v[5] = v[4];
            v[4] = v[3] + t1;
            v[3] = v[2];
            v[2] = v[1];
            v[1] = v[0];
            v[0] = t1 + t2;
        }
        for (int i = 0; i < 8; ++i) {
            state_[i] += v[i];
        }
    }

    std::uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> block_{};
    // Stays below 64 between calls, as Add empties a full block at once.
    std::size_t filled_ = 0;
    std::uint64_t length_ = 0;
};

// HMAC-SHA-256 with the inner and outer pads hashed once per key, since PBKDF2 reuses them.
class Hmac {
public:
    explicit Hmac(const std::string& key) {
        std::array<std::uint8_t, 64> padded{};
        // A 65-byte key is replaced by its 32-byte digest and 32 zeros, while a 64-byte key is
        // used as it is.
        if (key.size() > padded.size()) {
            Sha256 hashed;
            hashed.Add(key);
            const Digest digest = hashed.Finish();
            std::memcpy(padded.data(), digest.data(), digest.size());
        } else {
            std::memcpy(padded.data(), key.data(), key.size());
        }
        std::array<std::uint8_t, 64> pad{};
        for (std::size_t i = 0; i < pad.size(); ++i) {
            pad[i] = padded[i] ^ 0x36;
        }
        // The pad is exactly one block, so it is compressed here and nothing is left waiting in
        // block_.
        inner_.Add(pad.data(), pad.size());
        for (std::size_t i = 0; i < pad.size(); ++i) {
            pad[i] = padded[i] ^ 0x5c;
        }
        outer_.Add(pad.data(), pad.size());
    }
    Digest Of(const std::uint8_t* data, std::size_t size) const {
        // Works on copies, so inner_ and outer_ stay just past their pads for the next call. A
        // 32-byte message then costs two compressions instead of four.
        Sha256 inner = inner_;
        inner.Add(data, size);
        Sha256 outer = outer_;
        outer.Add(inner.Finish());
        return outer.Finish();
    }

private:
    Sha256 inner_;
    Sha256 outer_;
};

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        // Two digits per byte, leading zero included: 0x0a gives "0a".
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

} // namespace

std::string Sha256Hex(const std::string& bytes) {
    Sha256 hash;
    hash.Add(bytes);
    const Digest digest = hash.Finish();
    return Hex(digest.data(), digest.size());
}

// The round count is not kept in the check, so changing kRounds makes existing checks fail for the
// right phrase.
std::string KeyDigest(const std::string& salt, const Text& phrase) {
    return Pbkdf2Sha256Hex(phrase, salt, kRounds);
}

std::string Pbkdf2Sha256Hex(const std::string& password, const std::string& salt, int rounds) {
    const Hmac hmac(password);
    // One block of output: the salt followed by the block number 1.
    std::string first = salt;
    // The explicit length is needed because the literal starts with null bytes, where a plain
    // append would stop.
    first.append("\0\0\0\1", 4);
    Digest u = hmac.Of(reinterpret_cast<const std::uint8_t*>(first.data()), first.size());
    Digest result = u;
    // Starts at 1 because the first HMAC is already done: 10000 rounds means 9999 passes here.
    for (int round = 1; round < rounds; ++round) {
        u = hmac.Of(u.data(), u.size());
        for (std::size_t i = 0; i < result.size(); ++i) {
            result[i] ^= u[i];
        }
    }
    return Hex(result.data(), result.size());
}

// The 32 hex characters themselves serve as the salt; they are not decoded back to 16 bytes before
// hashing.
std::string NewKeySalt() {
    std::uint8_t salt[16];
    sqlite3_randomness(sizeof salt, salt);
    return Hex(salt, sizeof salt);
}

// Each call draws a new salt, so the same phrase gives a different digest each time.
KeyCheck NewKeyCheck(const Text& phrase) {
    KeyCheck check;
    check.salt = NewKeySalt();
    check.digest = KeyDigest(check.salt, phrase);
    return check;
}

// Repeats the full derivation with the stored salt and compares hex text, so the stored digest
// must be in lower case.
bool KeyCheckFits(const KeyCheck& check, const Text& phrase) {
    return KeyDigest(check.salt, phrase) == check.digest;
}

} // namespace tallowick
