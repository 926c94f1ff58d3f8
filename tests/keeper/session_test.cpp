// What a session with the keeper may ask, on a real user file: nothing before a login, the
// login's own comparison, the levels of the login, the change of the own password, the count
// of failures and their wait; and that no answer carries a password nobody typed.
#include "keeper/KeeperSession.h"
#include "keeper/LoginWait.h"
#include "records/PasswordText.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tallowick::testing {
namespace {

using namespace tallowick::keeper;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Each test hands a KeeperSession its requests directly and reads the messages that come back
// through a callback. The fixture holds a user file with one user each of levels 5, 2 and 4, the
// last answer, and the bytes of all answers so far. The session remembers who has logged in and
// how many attempts failed, so the order of requests within a test decides what is answered or
// refused. Several tests also compare the stored rows with a snapshot taken earlier, to show that
// a refused request wrote nothing.
constexpr milliseconds kDelay{150};

class SessionTest : public ::testing::Test {
protected:
    // Answers one request; the messages sent are kept, every one of them also as its frame.
    bool Ask(const Request& request) {
        // Cleared so that sent.at(0) belongs to the request just asked; frames keeps growing,
        // because the search for secrets needs the whole conversation.
        sent.clear();
        const bool goesOn = session.Answer(request, [&](const Message& message) {
            sent.push_back(message);
            frames += EncodeMessage(message);
            return true;
        });
        return goesOn;
    }
    // A wrong password or an unknown ID also arrives as a single ReadReply, so this serves failed
    // logins as well. It drops the result of Ask; tests that check whether the session goes on
    // call Ask themselves.
    ReadReply LoginAs(const Text& id, const Text& password) {
        Ask(LoginRequest{id, password});
        EXPECT_EQ(sent.size(), 1u);
        auto reply = ToReadReply(sent.at(0));
        EXPECT_TRUE(reply.ok()) << (reply ? "" : reply.error().description);
        return reply ? reply.value() : ReadReply{};
    }
    // The refusal's number, or 0 when the answer was not a refusal.
    long RefusalNumber() const {
        if (sent.size() != 1 || sent[0].kind != Kind::Refused) {
            return 0;
        }
        auto refusal = ToRefusal(sent[0]);
        // A refusal that cannot be decoded gives -1, so it passes neither for "no refusal" (0) nor
        // for an expected number.
        return refusal ? refusal.value().error.number : -1;
    }
    // Every stored row as its three texts, the Password deciphered.
    std::vector<std::vector<Text>> Stored() const {
        std::vector<std::vector<Text>> rows;
        for (const FixtureUser& user : ReadUserFile(fixture.UserFile())) {
            rows.push_back(Row(user));
        }
        return rows;
    }

    // Tests rely on this order: CLERK is row 1 when the file is read back, and the expected ID
    // lists follow it.
    ModuleFixture fixture{{
        {"ADMIN", "ADA ADMIN", ValidPasswordText("SECRET1", "5")},
        {"CLERK", "CLARA CLERK", ValidPasswordText("CLERKPW2", "2")},
        {"LEAD", "LEO LEAD", ValidPasswordText("LEADPW4", "4")},
    }};
    // Must stay declared after fixture: members are built in order of declaration, and the session
    // is built from the fixture's records, settings and folder.
    KeeperSession session{*fixture.module.UserRecords, fixture.module.settings.KeyPhrase,
                          SessionRules{fixture.folder / kLoginWaitFileName, kDelay}};
    std::vector<Message> sent;
    std::string frames; // every byte the session sent, for the search for secrets
};

TEST_F(SessionTest, NothingButALoginIsAnsweredBeforeOne) {
    const auto before = Stored();
    // The change of ADMIN carries the right old password, SECRET1, so its refusal can only come
    // from the missing login.
    const Request asked[] = {
        InfoRequest{"ADMIN"},
        HoldsRequest{"ADMIN"},
        WriteRequest{true, "MALLORY", "MALLORY", "EVIL1|5|2027-01-01|2099-01-01", ""},
        WriteRequest{false, "ADMIN", "ADA ADMIN", "EVIL1|5|2027-01-01|2099-01-01", "SECRET1"},
        DeleteRequest{"ADMIN"},
        ListRequest{},
    };
    for (const Request& request : asked) {
        // Six refusals in a row leave the session going, so they do not count towards the three
        // failures that end it.
        EXPECT_TRUE(Ask(request));
        EXPECT_EQ(RefusalNumber(), kLoginFirst) << "request " << request.index();
    }
    // A failed login leaves the session as unproved as before.
    LoginAs("ADMIN", "WRONG");
    for (const Request& request : asked) {
        Ask(request);
        EXPECT_EQ(RefusalNumber(), kLoginFirst) << "after a failure, request " << request.index();
    }
    EXPECT_EQ(Stored(), before);
}

TEST_F(SessionTest, TheLoginComparesAndAnswersOnlyWhatTheTypedPasswordProves) {
    const ReadReply wrong = LoginAs("ADMIN", "SECRET2");
    EXPECT_TRUE(wrong.answer.found()); // the ID exists; the dialog refuses on the password
    EXPECT_EQ(wrong.state.CurrentUserID, "ADMIN");
    // The wrong password finds the ID but gets empty texts back, so the caller's own comparison
    // fails without learning the stored password, name or level.
    EXPECT_EQ(wrong.state.CurrentPassword, "");
    EXPECT_EQ(wrong.state.CurrentUserName, "");
    EXPECT_EQ(wrong.state.CurrentLevel, "");

    const ReadReply absent = LoginAs("NOBODY", "SECRET1");
    EXPECT_EQ(absent.answer.met, ReadCase::NoSuchID);
    // An unknown ID puts a mark where a wrong password leaves an empty text, so the two cases can
    // be told apart.
    EXPECT_EQ(absent.state.CurrentPassword, kAbsentIDMark);

    const ReadReply right = LoginAs("ADMIN", "SECRET1");
    ASSERT_TRUE(right.answer.found());
    EXPECT_EQ(right.state.CurrentPassword, "SECRET1");
    EXPECT_EQ(right.state.CurrentUserName, "ADA ADMIN");
    EXPECT_EQ(right.state.CurrentLevel, "5");
    EXPECT_FALSE(right.state.CurrentExpires.empty());
}

TEST_F(SessionTest, EachFailureWaitsAndTheThirdInARowEndsTheSession) {
    for (int failure = 1; failure <= 3; ++failure) {
        // The steady clock cannot be set back during the wait. Only the lower bound is checked,
        // since a busy machine may take longer.
        const auto start = steady_clock::now();
        const bool goesOn = Ask(LoginRequest{"CLERK", "GUESS" + std::to_string(failure)});
        EXPECT_GE(steady_clock::now() - start, kDelay) << "failure " << failure;
        // Failures 1 and 2 return true; failure 3 returns false.
        EXPECT_EQ(goesOn, failure < 3) << "failure " << failure;
    }
}

TEST_F(SessionTest, ASuccessStartsTheCountAfresh) {
    LoginAs("CLERK", "GUESS1");
    LoginAs("CLERK", "GUESS2");
    // Without a reset here GUESS3 would be the third failure and end the session; with it the
    // count runs 1, 2, 3 over GUESS3 to GUESS5.
    LoginAs("CLERK", "CLERKPW2");
    EXPECT_TRUE(Ask(LoginRequest{"CLERK", "GUESS3"}));
    EXPECT_TRUE(Ask(LoginRequest{"CLERK", "GUESS4"}));
    EXPECT_FALSE(Ask(LoginRequest{"CLERK", "GUESS5"}));
}

TEST_F(SessionTest, BelowLevelFourTheListAndTheDetailsAreTheOwn) {
    LoginAs("CLERK", "CLERKPW2");
    Ask(ListRequest{});
    // One message with the lines and one that ends the list.
    ASSERT_EQ(sent.size(), 2u);
    std::vector<std::pair<Text, Text>> lines;
    ASSERT_TRUE(ReadListLines(sent[0], [&](const Text& id, const Text& name) { lines.emplace_back(id, name); }));
    EXPECT_EQ(lines, (std::vector<std::pair<Text, Text>>{{"CLERK", "CLARA CLERK"}}));

    Ask(InfoRequest{"ADMIN"});
    EXPECT_EQ(RefusalNumber(), kAdministratorsOnly);
    Ask(InfoRequest{"CLERK"});
    auto own = ToReadReply(sent.at(0));
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(SplitPasswordDetails(own.value().userInfo).level, "2");
    // The field before the first bar is the password, left empty; the level 2 stands between the
    // bars.
    EXPECT_EQ(own.value().userInfo.substr(0, 3), "|2|"); // the password stays in the keeper
}

TEST_F(SessionTest, LevelFourListsEveryUserAndSeesTheirDetailsButChangesNothing) {
    const auto before = Stored();
    LoginAs("LEAD", "LEADPW4");
    Ask(ListRequest{});
    std::vector<Text> ids;
    // The list may come in several parts, so IDs are gathered from each ListLines message and the
    // closing message is passed over.
    for (const Message& message : sent) {
        if (message.kind == Kind::ListLines) {
            ASSERT_TRUE(ReadListLines(message, [&](const Text& id, const Text&) { ids.push_back(id); }));
        }
    }
    EXPECT_EQ(ids, (std::vector<Text>{"ADMIN", "CLERK", "LEAD"}));
    Ask(InfoRequest{"ADMIN"});
    auto details = ToReadReply(sent.at(0));
    ASSERT_TRUE(details.ok());
    EXPECT_EQ(SplitPasswordDetails(details.value().userInfo).level, "5");

    // LEADPW4 is the asker's own right password, so these refusals rest on the level and not on a
    // failed comparison.
    const Request changes[] = {
        HoldsRequest{"ADMIN"},
        WriteRequest{true, "MALLORY", "MALLORY", "EVIL1|5|2027-01-01|2099-01-01", "LEADPW4"},
        WriteRequest{false, "ADMIN", "ADA ADMIN", "EVIL1|5|2027-01-01|2099-01-01", "LEADPW4"},
        DeleteRequest{"CLERK"},
    };
    for (const Request& request : changes) {
        Ask(request);
        EXPECT_EQ(RefusalNumber(), kAdministratorsOnly) << "request " << request.index();
    }
    EXPECT_EQ(Stored(), before);
}

TEST_F(SessionTest, TheOwnPasswordChangeKeepsNameAndLevelAndWritesTodaysDates) {
    LoginAs("CLERK", "CLERKPW2");
    // A client of its own asks for level 5, another name and an expiry far away.
    Ask(WriteRequest{false, "CLERK", "CLARA THE GREAT", "NEWPW3|5|2020-01-01|2999-12-31", "CLERKPW2"});
    auto written = ToWriteAnswer(sent.at(0));
    ASSERT_TRUE(written.ok());
    EXPECT_TRUE(written.value().stored()) << written.value().error.description;
    const FixtureUser clerk = ReadUserFile(fixture.UserFile()).at(1);
    EXPECT_EQ(clerk.name, "CLARA CLERK");
    const std::vector<Text> fields = FieldsOf(clerk.passwordText);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], "NEWPW3");
    EXPECT_EQ(fields[1], "2");
    // With an empty password and level the text starts with "||", so the first date begins at
    // index 2 and its first ten characters are compared.
    const Text today = NewPasswordTextAt("", "", std::time(nullptr));
    EXPECT_EQ(fields[2].substr(0, 10), today.substr(2, 10));
    EXPECT_NE(fields[3].substr(0, 4), "2999");
}

TEST_F(SessionTest, TheOwnPasswordChangeNeedsTheOldPasswordAndCountsAWrongOne) {
    const auto before = Stored();
    LoginAs("CLERK", "CLERKPW2");
    // A wrong old password comes back as a write answer with an error, not as a refusal, yet it
    // waits and counts like a failed login: the third returns false.
    for (int wrong = 1; wrong <= 3; ++wrong) {
        const auto start = steady_clock::now();
        const bool goesOn =
            Ask(WriteRequest{false, "CLERK", "CLARA CLERK", "NEWPW3|2|x|y", "GUESS" + std::to_string(wrong)});
        EXPECT_GE(steady_clock::now() - start, kDelay);
        auto written = ToWriteAnswer(sent.at(0));
        ASSERT_TRUE(written.ok());
        EXPECT_EQ(written.value().error.number, kOldPasswordDiffers);
        EXPECT_EQ(goesOn, wrong < 3);
    }
    // Another's password, or a new user, is no change of the own one.
    LoginAs("CLERK", "CLERKPW2");
    Ask(WriteRequest{false, "ADMIN", "ADA ADMIN", "MINE1|5|x|y", "CLERKPW2"});
    EXPECT_EQ(RefusalNumber(), kAdministratorsOnly);
    Ask(WriteRequest{true, "CLERK2", "SECOND", "MINE1|5|x|y", "CLERKPW2"});
    EXPECT_EQ(RefusalNumber(), kAdministratorsOnly);
    EXPECT_EQ(Stored(), before);
}

TEST_F(SessionTest, AnAdministratorAddsAsksAndDeletes) {
    LoginAs("ADMIN", "SECRET1");
    Ask(HoldsRequest{"CLERK"});
    auto held = ToHeldReply(sent.at(0));
    ASSERT_TRUE(held.ok());
    EXPECT_TRUE(held.value().holds);
    // The last text is the administrator's own password, not one of the new user.
    Ask(WriteRequest{true, "NEWBIE", "NEW BIE", ValidPasswordText("FRESH1", "1"), "SECRET1"});
    ASSERT_TRUE(ToWriteAnswer(sent.at(0)).value().stored());
    Ask(DeleteRequest{"CLERK"});
    ASSERT_TRUE(ToDeleteAnswer(sent.at(0)).value().deleted());
    std::vector<Text> ids;
    for (const FixtureUser& user : ReadUserFile(fixture.UserFile())) {
        ids.push_back(user.id);
    }
    EXPECT_EQ(ids, (std::vector<Text>{"ADMIN", "LEAD", "NEWBIE"}));
    // A later failed login takes the administrator's rights away.
    LoginAs("ADMIN", "WRONG");
    Ask(DeleteRequest{"LEAD"});
    // The number is kLoginFirst and not kAdministratorsOnly: the failed attempt drops the whole
    // login, not just the level.
    EXPECT_EQ(RefusalNumber(), kLoginFirst);
}

// Texts another tool stored may be long: the list goes in parts that each fit a message, and a
// record too long for any message ends the list with an error after the lines before it.
TEST(SessionList, LongTextsGoInPartsThatFitAndATooLongRecordEndsTheList) {
    std::vector<FixtureUser> users = {{"ADMIN", "ADA ADMIN", ValidPasswordText("SECRET1", "5")}};
    // 300 names of 2000 characters make 600,000 characters of names; the IDs run from U1000 to
    // U1299.
    for (int n = 0; n < 300; ++n) {
        users.push_back({"U" + std::to_string(1000 + n), Text(2000, 'N'), ValidPasswordText("PW", "1")});
    }
    // The name alone is as long as the largest payload, which leaves no room for the ID beside it.
    users.push_back({"WIDE", Text(kMostPayloadBytes, 'W'), ValidPasswordText("PW", "1")});
    ModuleFixture fixture(users);
    KeeperSession session(*fixture.module.UserRecords, fixture.module.settings.KeyPhrase,
                          SessionRules{fixture.folder / kLoginWaitFileName, kDelay});
    const auto ignore = [](const Message&) { return true; };
    session.Answer(LoginRequest{"ADMIN", "SECRET1"}, ignore);
    size_t lines = 0;
    std::optional<ListEndReply> end;
    session.Answer(ListRequest{}, [&](const Message& message) {
        EXPECT_LE(PayloadSize(message), kMostPayloadBytes);
        MessageReader reader;
        // Each part is encoded and read back as a receiver would do it, so the frame is tested
        // along with the payload size.
        reader.Feed(EncodeMessage(message));
        auto read = reader.Next();
        EXPECT_TRUE(read && read.value()) << "a part the program's reader refuses";
        if (message.kind == Kind::ListLines) {
            EXPECT_TRUE(ReadListLines(message, [&](const Text&, const Text&) { ++lines; }));
        } else if (auto last = ToListEndReply(message)) {
            end = last.value();
        }
        return true;
    });
    // ADMIN and the 300 long names; WIDE is not among them and shows only as the error in the end
    // reply.
    EXPECT_EQ(lines, 301u);
    ASSERT_TRUE(end.has_value());
    ASSERT_TRUE(end->error.has_value());
    EXPECT_EQ(end->error->number, kKeeperMessageFault);
}

TEST_F(SessionTest, NoAnswerCarriesAStoredPasswordOrACipherText) {
    LoginAs("ADMIN", "WRONG");
    LoginAs("CLERK", "CLERKPW2");
    Ask(ListRequest{});
    Ask(InfoRequest{"CLERK"});
    LoginAs("LEAD", "LEADPW4");
    Ask(ListRequest{});
    for (const char* id : {"ADMIN", "CLERK", "LEAD"}) {
        Ask(InfoRequest{id});
    }
    LoginAs("ADMIN", "SECRET1");
    Ask(ListRequest{});
    for (const char* id : {"ADMIN", "CLERK", "LEAD"}) {
        Ask(InfoRequest{id});
    }
    // SECRET1 and the others appear only where their own typed login proved them.
    EXPECT_EQ(frames.find("SECRET1"), frames.rfind("SECRET1"));
    EXPECT_EQ(frames.find("CLERKPW2"), frames.rfind("CLERKPW2"));
    EXPECT_EQ(frames.find("LEADPW4"), frames.rfind("LEADPW4"));
    // FindFirst moves to ADMIN's record, and Fields then reads the Password as stored, still
    // enciphered.
    const auto raw = fixture.module.UserRecords->FindFirst("ADMIN");
    ASSERT_TRUE(raw.ok());
    const auto cipher = fixture.module.UserRecords->Fields("Password");
    ASSERT_TRUE(cipher.ok());
    EXPECT_EQ(frames.find(cipher.value()), std::string::npos);
}

} // namespace
} // namespace tallowick::testing
