// The record cipher.
#include "records/CryptText.h"

#include "text/TextOps.h"

#include <chrono>
#include <cmath>
#include <random>

namespace tallowick {
namespace {

// Turns text into two-character hex pairs and back with a repeating key. The first pair carries a
// start value, and every later pair is mixed with the cipher value before it, so pairs must be
// read in order from the start. CryptText supplies the draw behind the start value, and
// CryptTextWithDraw picks the direction.
constexpr size_t kLengthLimit = 32767;

// Right-aligned upper-case hex in two characters: 5 is " 5", 200 is "C8".
void AppendPair(Text& out, int value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(value < 16 ? ' ' : kDigits[value >> 4]);
    out.push_back(kDigits[value & 0x0F]);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Blanks removed, hex digits read up to the first other character; no digit gives 0.
int ReadPair(const Text& text, size_t start) {
    int value = 0;
    for (size_t i = start; i < start + 2 && i < text.size(); ++i) {
        if (text[i] == ' ') {
            continue;
        }
        const int digit = HexDigit(text[i]);
        if (digit < 0) {
            break;
        }
        value = value * 16 + digit;
    }
    return value;
}

// The key repeats over the text. An empty key would divide by zero, so both loops test for it
// before calling.
int KeyCode(const Text& key, size_t n) { return static_cast<unsigned char>(key[n % key.size()]); }

Outcome<Text> Encipher(const Text& key, const Text& plain, double draw) {
    if (plain.size() >= kLengthLimit) {
        return textops::OverflowError();
    }
    const int start = StartValueFromDraw(draw);
    Text out;
    out.reserve(2 + 2 * plain.size());
    AppendPair(out, start);
    int previous = start;
    for (size_t n = 0; n < plain.size(); ++n) {
        // Tested inside the loop, so an empty plain text still gives its start pair even without a
        // key.
        if (key.empty()) {
            return textops::InvalidArgument();
        }
        const int code = static_cast<unsigned char>(plain[n]);
        // With previous 200, 'A' (65) and key byte 75: 265 % 255 = 10, and 10 ^ 75 = 65, written
        // "41".
        const int cipher = ((code + previous) % 255) ^ KeyCode(key, n);
        AppendPair(out, cipher);
        previous = cipher;
    }
    return out;
}

Outcome<Text> Decipher(const Text& key, const Text& cipherText) {
    if (cipherText.size() >= kLengthLimit) {
        return textops::OverflowError();
    }
    Text out;
    // Nothing follows the start pair, so the result is empty whatever the key.
    if (cipherText.size() <= 2) {
        return out;
    }
    out.reserve(cipherText.size() / 2);
    int previous = ReadPair(cipherText, 0);
    for (size_t j = 2, n = 0; j < cipherText.size(); j += 2, ++n) {
        if (key.empty()) {
            return textops::InvalidArgument();
        }
        const int cipher = ReadPair(cipherText, j);
        int code = KeyCode(key, n) ^ cipher;
        // Undoes the sum modulo 255: with previous 200, 75 ^ 65 = 10, which is not above 200, so
        // 255 + 10 - 200 = 65, 'A' again.
        code = code <= previous ? 255 + code - previous : code - previous;
        out.push_back(static_cast<char>(code));
        previous = cipher;
    }
    return out;
}

} // namespace

int StartValueFromDraw(double draw) {
    // nearbyint rounds half to even under the default rounding mode.
    const auto n = static_cast<std::int32_t>(std::nearbyint(draw * 10000.0));
    // Keeps the start value within 1 to 255, so it fits one pair: a draw of 0.5 gives 5000 % 255 +
    // 1 = 156.
    return n % 255 + 1;
}

double ClockSeededDraw() {
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::mt19937_64 generator(static_cast<std::uint64_t>(ticks));
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

Outcome<Text> CryptTextWithDraw(CryptMode mode, const Text& key, const Text& text, double draw) {
    if (mode == CryptMode::Encipher) {
        return Encipher(key, text, draw);
    }
    if (mode == CryptMode::Decipher) {
        return Decipher(key, text);
    }
    return Text{};
}

Outcome<Text> CryptText(CryptMode mode, const Text& key, const Text& text) {
    // Deciphering takes its start value from the text, so the 0.0 is never used.
    return CryptTextWithDraw(mode, key, text, mode == CryptMode::Encipher ? ClockSeededDraw() : 0.0);
}

} // namespace tallowick
