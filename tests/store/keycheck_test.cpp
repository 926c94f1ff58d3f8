// The key check on a real user file: the digest against the standards' vectors, a check that
// gives the phrase away no more than a salted digest does, and writes guarded by it: a file
// without a check takes every write, one with the guard's phrase too, one with another phrase
// none, and a check of the guard's own phrase written since is taken up.
#include "StoreTestKit.h"

#include "store/KeyCheck.h"
#include "store/UserTableSchema.h"
#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace tallowick::testing {
namespace {

TEST(KeyCheck, TheDigestIsThatOfTheStandardsVectors) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks, and a message that ends where the length no longer fits in the first.
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // PBKDF2-HMAC-SHA-256, RFC 7914's vector and the widely published ones.
    EXPECT_EQ(Pbkdf2Sha256Hex("password", "salt", 1),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_EQ(Pbkdf2Sha256Hex("password", "salt", 4096),
              "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    // A key longer than HMAC's block is hashed first.
    EXPECT_EQ(Pbkdf2Sha256Hex(std::string(100, 'k'), "salt", 1).size(), 64u);
    EXPECT_NE(Pbkdf2Sha256Hex(std::string(100, 'k'), "salt", 1), Pbkdf2Sha256Hex(std::string(99, 'k'), "salt", 1));
}

TEST(KeyCheck, ACheckFitsItsPhraseAloneAndTwoChecksOfOnePhraseDiffer) {
    const KeyCheck first = NewKeyCheck("Harbour Light");
    const KeyCheck second = NewKeyCheck("Harbour Light");
    EXPECT_EQ(first.salt.size(), 32u);
    EXPECT_EQ(first.digest.size(), 64u);
    EXPECT_NE(first.salt, second.salt);
    EXPECT_NE(first.digest, second.digest);
    EXPECT_TRUE(KeyCheckFits(first, "Harbour Light"));
    EXPECT_TRUE(KeyCheckFits(second, "Harbour Light"));
    for (const Text& other : {Text("Harbour Lighu"), Text("harbour light"), Text("Harbour Light "), Text("")}) {
        EXPECT_FALSE(KeyCheckFits(first, other)) << other;
    }
}

class GuardedWrites : public ::testing::Test {
protected:
    void SetUp() override {
        WriteUserFile(file, {{"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026|1/31/2027"},
                             {"JSMITH", "JOHN SMITH", "HARBOUR1|2|10/3/2026|1/1/2027"}});
    }
    // Keeps the check of phrase with the records, as rekey and init do.
    void KeepCheckOf(const Text& phrase) {
        auto records = OpenRecordSet(file);
        ASSERT_TRUE(records);
        ASSERT_TRUE(records->KeepKeyCheck(phrase).ok());
    }
    TempFolder folder;
    std::filesystem::path file = folder / "password.mdb";
};

const struct {
    const char* what;
    std::function<Status(RecordSet&)> write;
} kWrites[] = {
    {"an add", [](RecordSet& records) { return AddRecord(records, "MMAJOR", "MARY MAJOR", "TIDE44X|3|x|y"); }},
    {"an edit", [](RecordSet& records) { return EditRecord(records, "JSMITH", "UserName", "J. SMITH"); }},
    {"a delete",
     [](RecordSet& records) {
         Status found = records.FindFirst("JSMITH");
         return found ? records.Delete() : found;
     }},
};

TEST_F(GuardedWrites, LandOnAFileWithoutACheckOrWithTheirPhrasesAndOnNoOtherPhrase) {
    const struct {
        const char* check; // nullptr: the file keeps none
        bool lands;
    } files[] = {{nullptr, true}, {"Harbour Light", true}, {"Tide Mill", false}};
    for (const auto& kind : files) {
        for (const auto& write : kWrites) {
            SCOPED_TRACE(std::string(write.what) + " on a file " +
                         (kind.check ? std::string("with the check of ") + kind.check : "without a check"));
            std::filesystem::remove(file);
            SetUp();
            if (kind.check) {
                KeepCheckOf(kind.check);
            }
            const std::string before = FileBytes(file);
            auto records = OpenRecordSet(file);
            ASSERT_TRUE(records);
            records->GuardWrites("Harbour Light");
            const Status written = write.write(*records);
            if (kind.lands) {
                EXPECT_TRUE(written.ok()) << written.error().description;
                EXPECT_NE(FileBytes(file), before);
            } else {
                ASSERT_FALSE(written.ok());
                EXPECT_EQ(written.error().number, recordset_error::kKeyPhraseChanged);
                EXPECT_EQ(FileBytes(file), before) << "nothing was written";
            }
            records.reset();
            // A file without a check is given none by a write: only rekey and init give one.
            const auto table = QueryColumns(file, "SELECT name FROM sqlite_schema WHERE name = 'PasswordsKeyCheck'");
            EXPECT_EQ(table.size(), kind.check ? 1u : 0u);
        }
    }
}

TEST_F(GuardedWrites, ACheckReplacedSinceTheFirstWriteIsComparedAtTheNext) {
    auto records = OpenRecordSet(file);
    ASSERT_TRUE(records);
    records->GuardWrites("Harbour Light");
    ASSERT_TRUE(AddRecord(*records, "FIRST1", "F", "P1|1|x|y").ok());
    // Another instance gives the file the check of this very phrase: the writes go on.
    KeepCheckOf("Harbour Light");
    for (const auto& write : kWrites) {
        SCOPED_TRACE(write.what);
        EXPECT_TRUE(write.write(*records).ok());
        // A rekey to another phrase since: refused; back to this one, taken up again.
        KeepCheckOf("Tide Mill");
        const Status refused = AddRecord(*records, "LATE01", "L", "P|1|x|y");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().number, recordset_error::kKeyPhraseChanged);
        KeepCheckOf("Harbour Light");
    }
    EXPECT_EQ(records->KeyCheckFits("Harbour Light").value(), std::optional<bool>(true));
    EXPECT_EQ(records->KeyCheckFits("Tide Mill").value(), std::optional<bool>(false));
}

} // namespace
} // namespace tallowick::testing
