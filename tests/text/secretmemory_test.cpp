// The wipe of a text that held a password: every byte of its buffer, spare capacity included.
#include "text/SecretMemory.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tallowick {
namespace {

TEST(Wipe, LeavesNoByteOfTheSecretInItsBuffer) {
    const struct {
        const char* what;
        std::string secret;
        std::size_t keep; // the text is shortened to this many characters first
    } cases[] = {
        {"a short text held inside the string", "LANTERN9", 8},
        {"a long text on the heap", std::string(200, 'S') + "LANTERN9", 208},
        {"a text shortened before", std::string(100, 'S') + "LANTERN9", 3},
        {"an empty text", "", 0},
    };
    for (const auto& c : cases) {
        std::string secret = c.secret;
        secret.resize(c.keep);
        const char* buffer = secret.data();
        const std::size_t capacity = secret.capacity();
        Wipe(secret);
        EXPECT_TRUE(secret.empty()) << c.what;
        ASSERT_EQ(secret.data(), buffer) << c.what << ": the buffer must stay the string's own";
        EXPECT_TRUE(std::all_of(buffer, buffer + capacity, [](char b) { return b == '\0'; })) << c.what;
    }
}

} // namespace
} // namespace tallowick
