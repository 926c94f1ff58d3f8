// The one conversion between code-page texts and Qt strings: every code has its one character,
// and a string with a character outside the code page is refused, not changed.
#include "text/QtText.h"

#include <gtest/gtest.h>

namespace tallowick {
namespace {

TEST(QtText, EveryCodeRoundTripsThroughQString) {
    for (int code = 0; code < 256; ++code) {
        const Text text(1, static_cast<char>(code));
        const QString shown = ToQString(text);
        ASSERT_EQ(shown.size(), 1) << code;
        EXPECT_TRUE(IsRepresentable(shown)) << code;
        EXPECT_EQ(FromQString(shown), std::optional<Text>(text)) << code;
    }
    EXPECT_EQ(ToQString("\x80\x9F\xC9"), QString::fromUtf8("\xE2\x82\xAC\xC5\xB8\xC3\x89"));
}

TEST(QtText, CharactersOutsideTheCodePageAreRefused) {
    for (const QString& outside : {QString::fromUtf8("a\xF0\x9F\x98\x80"), QString::fromUtf8("\xE4\xB8\xAD"),
                                   QString(QChar(0xD800)), QString::fromUtf8("\xCE\xA9")}) {
        EXPECT_FALSE(IsRepresentable(outside)) << outside.toStdString();
        EXPECT_EQ(FromQString(outside), std::nullopt) << outside.toStdString();
    }
}

} // namespace
} // namespace tallowick
