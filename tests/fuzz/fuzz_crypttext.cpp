// Fuzz target: CryptText "D" over arbitrary key and cipher text, and "E" then "D" over arbitrary
// plain text, against the lengths and the round trip the record cipher promises.
#include "records/CryptText.h"
#include "text/TextOps.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using tallowick::Text;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

int PairValue(const Text& cipher, size_t start) {
    int value = 0;
    for (size_t i = start; i < start + 2 && i < cipher.size(); ++i) {
        const char c = cipher[i];
        if (c != ' ') {
            value = value * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
        }
    }
    return value;
}

bool IsPair(const Text& cipher, size_t start) {
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return (cipher[start] == ' ' || (hex(cipher[start]) && cipher[start] != '0')) && hex(cipher[start + 1]);
}

// Codes 1 to 254 come back unchanged; 0 and 255 come back as the algorithm's T <= P branch
// makes them when the value before them is what it is.
unsigned char Expected(unsigned char code, int previous) {
    if (code != 0 && code != 255) {
        return code;
    }
    return previous == 255 ? 0 : 255;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const size_t keyLength = data[0] % 40;
    const double draw = data[1] / 256.0;
    const size_t keyEnd = 2 + keyLength < size ? 2 + keyLength : size;
    const Text key(reinterpret_cast<const char*>(data) + 2, keyEnd - 2);
    const Text text(reinterpret_cast<const char*>(data) + keyEnd, size - keyEnd);

    const auto plain = tallowick::CryptText(tallowick::CryptMode::Decipher, key, text);
    if (text.size() >= 32767) {
        Require(!plain && plain.error().number == tallowick::textops::kOverflow);
    } else if (text.size() <= 2) {
        Require(plain && plain.value().empty());
    } else if (key.empty()) {
        Require(!plain && plain.error().number == tallowick::textops::kInvalidArgument);
    } else {
        Require(plain && plain.value().size() == (text.size() - 1) / 2);
    }

    const auto cipher = tallowick::CryptTextWithDraw(tallowick::CryptMode::Encipher, key, text, draw);
    if (text.size() >= 32767) {
        Require(!cipher && cipher.error().number == tallowick::textops::kOverflow);
        return 0;
    }
    if (key.empty() && !text.empty()) {
        Require(!cipher && cipher.error().number == tallowick::textops::kInvalidArgument);
        return 0;
    }
    Require(cipher && cipher.value().size() == 2 + 2 * text.size());
    const Text& c = cipher.value();
    for (size_t j = 0; j < c.size(); j += 2) {
        Require(IsPair(c, j));
    }
    Require(PairValue(c, 0) == tallowick::StartValueFromDraw(draw));
    const auto back = tallowick::CryptText(tallowick::CryptMode::Decipher, key, c);
    // Beyond 16,382 characters the cipher text itself reaches the length limit.
    if (c.size() >= 32767) {
        Require(!back && back.error().number == tallowick::textops::kOverflow);
        return 0;
    }
    Require(back && back.value().size() == text.size());
    for (size_t n = 0; n < text.size(); ++n) {
        const int previous = PairValue(c, 2 * n);
        Require(static_cast<unsigned char>(back.value()[n]) == Expected(static_cast<unsigned char>(text[n]), previous));
    }
    return 0;
}
