// The record cipher that turns a PasswordText into the hexadecimal pairs of the Password
// field and back. It must match the files already written with it bit for bit. It hides a
// password from a casual look; it is not a hash and gives no protection against anyone who
// has the program or its key phrase.
#pragma once

#include "text/Outcome.h"

namespace tallowick {

// The two modes, with the letters "E" and "D" underneath; a text cannot be passed as one.
enum class CryptMode : char { Encipher = 'E', Decipher = 'D' };

// Any other value (only a cast makes one) gives the empty text. An empty key fails at the
// first character or pair; a text of 32,767 characters or more fails with Overflow.
Outcome<Text> CryptText(CryptMode mode, const Text& key, const Text& text);

// The same with the generator's draw r in [0, 1) given, so tests can fix the start value.
Outcome<Text> CryptTextWithDraw(CryptMode mode, const Text& key, const Text& text, double draw);

// S = (N mod 255) + 1, N being r x 10000 rounded half to even.
int StartValueFromDraw(double draw);

// A draw from a generator reseeded from the clock.
double ClockSeededDraw();

} // namespace tallowick
