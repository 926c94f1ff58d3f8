// The messages between the program and the keeper: each typed message on the wire exactly as
// both sides expect it and back, frames read from a stream however it is cut, and every
// malformed frame or field refused as a fault rather than read.
#include "keeper/KeeperProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tallowick::keeper {
namespace {

// A frame's 4-byte big-endian length.
std::string Length(std::uint32_t n) {
    // The shifts put the high byte first and each cast keeps the low 8 bits, so Length(262145),
    // which is 0x00040001, gives the bytes 00 04 00 01. Expected frames are built from this by
    // hand, so the encoder is not checked against itself.
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// A field is its own 4-byte length and then its bytes. An empty field still takes four zero bytes,
// which is how it keeps its place among the others.
std::string Field(std::string_view bytes) {
    return Length(static_cast<std::uint32_t>(bytes.size())) + std::string(bytes);
}

// The length counts the payload alone, not its own four bytes. A payload of one kind byte
// therefore makes a frame of 5 bytes, beginning 00 00 00 01.
std::string Frame(std::string_view payload) {
    return Length(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

// The count-and-character constructor needs its parentheses: braces would make a string of two
// characters, the first with code 1.
std::string KindByte(Kind kind) {
    return std::string(1, static_cast<char>(kind));
}

// Every message the reader gives for `stream` fed in pieces of `piece` bytes, and its error if
// it stopped on one.
struct ReadBack {
    std::vector<Message> messages;
    std::optional<Error> error;
};

// Drains the reader after each feed, since one piece may complete several frames or none. Messages
// read before a fault are kept in the result beside the error. A `piece` of 0 would never get past
// the start of a stream that is not empty.
ReadBack ReadStream(std::string_view stream, std::size_t piece) {
    MessageReader reader;
    ReadBack back;
    // The last piece may be shorter than the others; substr stops at the end of the stream. A
    // fault ends the feeding as well as the inner loop.
    for (std::size_t at = 0; at < stream.size() && !back.error; at += piece) {
        reader.Feed(stream.substr(at, piece));
        for (;;) {
            // Next has three outcomes: a fault, no complete message yet, or a message. The fault
            // has to be asked about first, because there is no value to look at when there is one.
            auto next = reader.Next();
            if (!next) {
                back.error = next.error();
                break;
            }
            if (!next.value()) {
                break;
            }
            back.messages.push_back(std::move(*next.value()));
        }
    }
    return back;
}

// A typed message's way back: read with its To... reader, made into a message again.
using WayBack = std::function<Outcome<Message>(const Message&)>;

// T is deduced from the reader's return type and in turn picks the ToMessage overload, so one
// template serves all the readers of this shape. The function pointer is captured by value, so the
// result may outlive this call.
template <typename T> WayBack Via(Outcome<T> (*read)(const Message&)) {
    return [read](const Message& message) -> Outcome<Message> {
        auto typed = read(message);
        if (!typed) {
            return typed.error();
        }
        return ToMessage(typed.value());
    };
}

// ReadListLines hands its lines to a callback instead of returning a value, so Via does not fit
// it. The lines are collected first and made into a message only once the whole read has
// succeeded.
WayBack ViaListLines() {
    return [](const Message& message) -> Outcome<Message> {
        std::vector<Text> texts;
        // Each call adds exactly two texts, an id and then a name, so the count is even and the
        // pairing below can take texts[n + 1] without a bounds check.
        const Status read = ReadListLines(message, [&](const Text& id, const Text& name) {
            texts.push_back(id);
            texts.push_back(name);
        });
        if (!read) {
            return read.error();
        }
        std::vector<ListLine> lines;
        for (std::size_t n = 0; n < texts.size(); n += 2) {
            lines.push_back({texts[n], texts[n + 1]});
        }
        return ListLinesMessage(lines);
    };
}

// One row pins a message from both sides: `make` must produce `kind` and `fields`, and `back` must
// recover the same message from them. The name becomes part of the test's name, so it has to be
// unique in the table and made of letters, digits or underscores.
struct RoundTripCase {
    const char* name;
    std::function<Message()> make; // the typed message made into one
    Kind kind;                     // what it must be on the wire
    std::vector<Text> fields;
    WayBack back;
};

// The answer is left at its defaults, which go on the wire as case 0 and an error count of 0. The
// six state values differ from one another, so two of them changing places would show.
ReadReply FoundReply() {
    ReadReply reply;
    reply.state = {"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9", "5", "11/2/2026 2:05:09 PM", "1/31/2027 2:05:09 PM"};
    reply.userInfo = "ADMIN";
    return reply;
}

// Carries the awkward values: both ends of long, an empty description between two filled ones, and
// bars inside texts. It makes 15 fields: the case and the count, two for each of three errors, six
// of state and the user info.
ReadReply FailedReply() {
    ReadReply reply;
    reply.answer.met = ReadCase::DoesNotReadBack;
    reply.answer.errors = {{LONG_MIN, "first"}, {3001, ""}, {LONG_MAX, "third |"}};
    reply.state.CurrentUserID = "JSMITH";
    reply.userInfo = "|||";
    return reply;
}

// The literals in `fields` are the agreed layout. Numbers and enum cases travel as decimal text
// and flags as 0 or 1, so reordering an enum or a struct's fields on the wire fails here. The
// table is built on the first call and shared by later ones.
const std::vector<RoundTripCase>& RoundTripCases() {
    static const std::vector<RoundTripCase> cases = {
        {"OpenedOpen", [] { return ToMessage(OpenedNote{}); }, Kind::Opened, {"0", "", "0", ""}, Via(&ToOpenedNote)},
        {"OpenedUsersUnusable",
         [] {
             // The state's numeric value leads, so UsersUnusable is 2, and the error is flattened
             // into its number and its description. The negative number checks that the sign
             // survives as text.
             return ToMessage(OpenedNote{OpenedState::UsersUnusable, "555-0100", {-14, "unable to open"}});
         },
         Kind::Opened,
         {"2", "555-0100", "-14", "unable to open"},
         Via(&ToOpenedNote)},
        {"OpenedSettingsUnusable",
         [] {
             return ToMessage(OpenedNote{OpenedState::SettingsUnusable, "", {53, "x"}});
         },
         Kind::Opened,
         {"1", "", "53", "x"},
         Via(&ToOpenedNote)},
        {"Login",
         [] {
             // The conversion to Request selects the variant's overload of ToMessage, and the kind
             // on the wire follows from the alternative held.
             return ToMessage(Request(LoginRequest{"ADMIN", "LANTERN9"}));
         },
         Kind::Login,
         {"ADMIN", "LANTERN9"},
         Via(&ToRequest)},
        {"ReadInfo",
         [] { return ToMessage(Request(InfoRequest{"JSMITH"})); },
         Kind::ReadInfo,
         {"JSMITH"},
         Via(&ToRequest)},
        {"Holds", [] { return ToMessage(Request(HoldsRequest{"NEW"})); }, Kind::Holds, {"NEW"}, Via(&ToRequest)},
        {"Delete", [] { return ToMessage(Request(DeleteRequest{""})); }, Kind::Delete, {""}, Via(&ToRequest)},
        {"List", [] { return ToMessage(Request(ListRequest{})); }, Kind::List, {}, Via(&ToRequest)},
        {"WriteNewUser",
         [] {
             // The bars in the password text need no escaping, because a field ends where its
             // length says and not at a separator.
             return ToMessage(Request(WriteRequest{true, "NEW", "NEW USER", "PASS|3|a|b", "LANTERN9"}));
         },
         Kind::Write,
         {"1", "NEW", "NEW USER", "PASS|3|a|b", "LANTERN9"},
         Via(&ToRequest)},
        {"WriteEdit",
         [] {
             // An empty last password is still sent as a field. Leaving it out would make four
             // fields, which ToRequest refuses.
             return ToMessage(Request(WriteRequest{false, "A", "B", "C", ""}));
         },
         Kind::Write,
         {"0", "A", "B", "C", ""},
         Via(&ToRequest)},
        {"ReadFound",
         [] { return ToMessage(FoundReply()); },
         Kind::Read,
         {"0", "0", "ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9", "5", "11/2/2026 2:05:09 PM", "1/31/2027 2:05:09 PM",
          "ADMIN"},
         Via(&ToReadReply)},
        {"ReadWithErrors",
         [] { return ToMessage(FailedReply()); },
         Kind::Read,
         {"4", "3", std::to_string(LONG_MIN), "first", "3001", "", std::to_string(LONG_MAX), "third |", "JSMITH", "",
          "", "", "", "", "|||"},
         Via(&ToReadReply)},
        {"WrittenStored", [] { return ToMessage(WriteAnswer{}); }, Kind::Written, {"0", "0", ""}, Via(&ToWriteAnswer)},
        {"WrittenFailed",
         [] {
             return ToMessage(WriteAnswer{WriteCase::Failed, {3031, "another key phrase"}});
         },
         Kind::Written,
         {"2", "3031", "another key phrase"},
         Via(&ToWriteAnswer)},
        {"WrittenNoLongerExists",
         [] {
             // With no error to tell, the number and description still go out as 0 and an empty
             // text: this form has three fields in every case.
             return ToMessage(WriteAnswer{WriteCase::NoLongerExists, {}});
         },
         Kind::Written,
         {"1", "0", ""},
         Via(&ToWriteAnswer)},
        {"DeletedNoLongerExists",
         [] {
             return ToMessage(DeleteAnswer{DeleteCase::NoLongerExists, {}});
         },
         Kind::Deleted,
         {"1", "0", ""},
         Via(&ToDeleteAnswer)},
        {"DeletedFailed",
         [] {
             return ToMessage(DeleteAnswer{DeleteCase::Failed, {5, "database is locked"}});
         },
         Kind::Deleted,
         {"2", "5", "database is locked"},
         Via(&ToDeleteAnswer)},
        {"HeldYes",
         [] {
             // The first field says whether there is an error and the second is the answer itself.
             // Without an error the last two fields are filled with 0 and an empty text to keep
             // the count at four.
             return ToMessage(HeldReply{std::nullopt, true});
         },
         Kind::Held,
         {"0", "1", "0", ""},
         Via(&ToHeldReply)},
        {"HeldFailed",
         [] {
             return ToMessage(HeldReply{Error{10, "disk I/O error"}, false});
         },
         Kind::Held,
         {"1", "0", "10", "disk I/O error"},
         Via(&ToHeldReply)},
        {"ListLinesNone", [] { return ListLinesMessage({}); }, Kind::ListLines, {}, ViaListLines()},
        {"ListLines",
         [] {
             // Lines follow one another as id and name with no count in front, so the number of
             // lines is half the number of fields. The empty line in the middle must come back as
             // a line and not be skipped.
             return ListLinesMessage({{"ADMIN", "SYSTEM ADMINISTRATOR"}, {"", ""}, {"JSMITH", "JOHN SMITH"}});
         },
         Kind::ListLines,
         {"ADMIN", "SYSTEM ADMINISTRATOR", "", "", "JSMITH", "JOHN SMITH"},
         ViaListLines()},
        {"ListEndDone", [] { return ToMessage(ListEndReply{}); }, Kind::ListEnd, {"0", "0", ""}, Via(&ToListEndReply)},
        {"ListEndFailed",
         [] {
             return ToMessage(ListEndReply{Error{-1, "the server went away"}});
         },
         Kind::ListEnd,
         {"1", "-1", "the server went away"},
         Via(&ToListEndReply)},
        {"Refused",
         [] {
             // The fault number is written as the literal 3040 in the expected fields, so changing
             // the constant on one side alone would be noticed here.
             return ToMessage(Refusal{{kKeeperMessageFault, "not at this level"}});
         },
         Kind::Refused,
         {"3040", "not at this level"},
         Via(&ToRefusal)},
    };
    return cases;
}

// GoogleTest finds this overload by the argument's namespace and prints the case's name in a
// failure, where it would otherwise dump the object's bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Takes one case all the way round: typed value to message, message to bytes, bytes through
// MessageReader, and the message through its typed reader and back. Comparing with the table at
// each stage shows which of them broke.
TEST_P(RoundTrip, GoesOnTheWireAsAgreedAndComesBackWhole) {
    const RoundTripCase& c = GetParam();
    const Message expected{c.kind, c.fields};
    const Message made = c.make();
    EXPECT_EQ(made, expected);

    const std::string frame = EncodeMessage(made);
    // The payload is put together from the table with this file's own helpers, so an error shared
    // by EncodeMessage and MessageReader cannot cancel itself out.
    std::string payload = KindByte(c.kind);
    for (const Text& field : c.fields) {
        payload += Field(field);
    }
    EXPECT_EQ(frame, Frame(payload));
    // PayloadSize leaves out the frame's 4-byte length, so it must match `payload` and not
    // `frame`.
    EXPECT_EQ(PayloadSize(made), payload.size());

    const ReadBack read = ReadStream(frame, frame.size());
    // These two stop the test on failure, because messages[0] below would otherwise be read from
    // an empty vector.
    ASSERT_FALSE(read.error) << read.error->description;
    ASSERT_EQ(read.messages.size(), 1u);
    EXPECT_EQ(read.messages[0], expected);

    // The typed reader inverts the pinned layout: what it reads makes the same message again.
    const auto again = c.back(read.messages[0]);
    ASSERT_TRUE(again) << again.error().description;
    EXPECT_EQ(again.value(), expected);
}

// The generator must return a std::string, and GoogleTest appends it to the test's name, so a
// single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Messages, RoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the typed values by name, where RoundTrip sees them only after they are made into a
// message again.
TEST(TypedMessages, ReadReplyGivesEachFieldItsPlace) {
    const auto read = ToReadReply(ToMessage(FailedReply()));
    ASSERT_TRUE(read) << read.error().description;
    const ReadReply& reply = read.value();
    EXPECT_EQ(reply.answer.met, ReadCase::DoesNotReadBack);
    // A wrong count has to stop the test here, since errors[0] and errors[2] are indexed next.
    ASSERT_EQ(reply.answer.errors.size(), 3u);
    EXPECT_EQ(reply.answer.errors[0].number, LONG_MIN);
    EXPECT_EQ(reply.answer.errors[2].description, "third |");
    EXPECT_EQ(reply.state.CurrentUserID, "JSMITH");
    EXPECT_EQ(reply.userInfo, "|||");

    const auto found = ToReadReply(ToMessage(FoundReply()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->state.CurrentPassword, "LANTERN9");
    EXPECT_EQ(found->state.CurrentExpires, "1/31/2027 2:05:09 PM");

    // An error together with `holds` set is a pair the table above does not have. Both must come
    // back, which shows that the two flags are read independently of each other.
    const auto held = ToHeldReply(ToMessage(HeldReply{Error{10, "disk I/O error"}, true}));
    ASSERT_TRUE(held && held->error);
    EXPECT_TRUE(held->holds);
    EXPECT_EQ(held->error->number, 10);
}

// Passwords are bytes, not text: a zero byte must not end one, and codes above 127 must not be
// changed on the way.
TEST(TypedMessages, PasswordsWithEveryCodeSurvive) {
    Text every;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never reach 256.
    for (int code = 0; code < 256; ++code) {
        every.push_back(static_cast<char>(code));
    }
    // The reversed copy has the same length but another order, so the two passwords of the write
    // request cannot be exchanged unnoticed.
    const Text reversed(every.rbegin(), every.rend());
    const std::string stream = EncodeMessage(ToMessage(Request(LoginRequest{"ADMIN", every}))) +
                               EncodeMessage(ToMessage(Request(WriteRequest{false, "ADMIN", "A", every, reversed})));
    // Pieces of 7 bytes cut both 256-byte passwords many times, so the fields have to be put
    // together from several feeds.
    const ReadBack read = ReadStream(stream, 7);
    ASSERT_FALSE(read.error);
    ASSERT_EQ(read.messages.size(), 2u);

    const auto login = ToRequest(read.messages[0]);
    ASSERT_TRUE(login);
    // std::get throws if the request holds another alternative, which fails the test, so no
    // separate check of the type is needed.
    EXPECT_EQ(std::get<LoginRequest>(login.value()).typedPassword, every);
    const auto write = ToRequest(read.messages[1]);
    ASSERT_TRUE(write);
    EXPECT_EQ(std::get<WriteRequest>(write.value()).passwordText, every);
    EXPECT_EQ(std::get<WriteRequest>(write.value()).currentPassword, reversed);
}

// Several frames of different sizes, one with a field of 300 bytes (a length byte above 0x7f
// and a second length byte in use).
std::string SeveralFrames(std::vector<Message>& messages) {
    // Replaces whatever the caller's vector held, so the messages and the returned stream always
    // match in content and order. The sizes range from the 5 bytes of an empty List frame upwards.
    messages = {ToMessage(Request(ListRequest{})), ToMessage(FailedReply()), ListLinesMessage({{"ID", Text(300, 'N')}}),
                ToMessage(Request(LoginRequest{"", ""}))};
    std::string stream;
    for (const Message& message : messages) {
        stream += EncodeMessage(message);
    }
    return stream;
}

// Pieces of 1, 2 and 3 bytes split the 4-byte lengths themselves, while 4096 is more than the
// whole stream and gives all the frames in one feed. The result must be the same for each.
TEST(MessageReader, ReadsFramesHoweverTheStreamIsCut) {
    std::vector<Message> messages;
    const std::string stream = SeveralFrames(messages);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{13}, std::size_t{4096}}) {
        const ReadBack read = ReadStream(stream, piece);
        EXPECT_FALSE(read.error) << "pieces of " << piece;
        EXPECT_EQ(read.messages, messages) << "pieces of " << piece;
    }
}

TEST(MessageReader, GivesNothingUntilTheFramesLastByte) {
    const std::string frame = EncodeMessage(ToMessage(Request(LoginRequest{"ADMIN", "LANTERN9"})));
    MessageReader reader;
    // Stops one byte short of the frame. Asking after each byte covers a partial length, a missing
    // kind and every cut inside a field; none may give a fault or a message.
    for (std::size_t n = 0; n + 1 < frame.size(); ++n) {
        reader.Feed(frame.substr(n, 1));
        const auto next = reader.Next();
        ASSERT_TRUE(next && !next.value()) << "after byte " << n;
    }
    reader.Feed(frame.substr(frame.size() - 1));
    auto next = reader.Next();
    ASSERT_TRUE(next && next.value());
    EXPECT_EQ(next.value()->kind, Kind::Login);
    // The frame must be consumed when it is given: a second call finds nothing and does not repeat
    // the message.
    const auto after = reader.Next();
    EXPECT_TRUE(after && !after.value());
}

TEST(MessageReader, GivesSeveralFramesOfOneFeedInOrder) {
    std::vector<Message> messages;
    const std::string stream = SeveralFrames(messages);
    MessageReader reader;
    // Three bytes are one short of a length, so the tail cannot even tell how long its frame will
    // be.
    reader.Feed(stream + stream.substr(0, 3));
    for (const Message& expected : messages) {
        auto next = reader.Next();
        ASSERT_TRUE(next && next.value());
        EXPECT_EQ(*next.value(), expected);
    }
    // The start of a next frame's length waits for the rest.
    const auto partial = reader.Next();
    EXPECT_TRUE(partial && !partial.value());
}

TEST(MessageReader, TakesTheLargestPayloadAndTheMostFields) {
    // Takes off the kind byte and the field's own length, so the payload lands exactly on the
    // limit: 262144 - 1 - 4 leaves 262139 bytes for the field. The single field makes an odd
    // count, which the frame reader accepts; ReadListLines is what insists on pairs.
    const std::size_t fieldBytes = kMostPayloadBytes - 1 - 4;
    const std::string largest = Frame(KindByte(Kind::ListLines) + Field(Text(fieldBytes, 'x')));
    std::string most = KindByte(Kind::ListLines);
    // Empty fields cost 4 bytes each, so 16384 of them make a payload of 65537 bytes, well under
    // the byte limit. Only the field limit is being touched here.
    for (std::size_t n = 0; n < kMostFields; ++n) {
        most += Field("");
    }
    const ReadBack read = ReadStream(largest + Frame(most), 65536);
    ASSERT_FALSE(read.error) << read.error->description;
    ASSERT_EQ(read.messages.size(), 2u);
    EXPECT_EQ(read.messages[0].fields.at(0).size(), fieldBytes);
    EXPECT_EQ(read.messages[1].fields.size(), kMostFields);
}

TEST(MessageReader, DoesNotKeepGrowingOverManyMessages) {
    // This frame is 41 bytes: 4 of length, 1 of kind, five field lengths of 4 and 16 bytes of
    // content.
    const std::string frame = EncodeMessage(ToMessage(Request(WriteRequest{false, "ADMIN", "A", "SECRET", "OLD"})));
    // Frames cut so that each feed ends inside one: there is always a rest to keep.
    std::string stream;
    for (int n = 0; n < 10000; ++n) {
        stream += frame;
    }
    // One and a half frames, here 41 + 20 = 61 bytes, so feeds and frames drift against each other
    // and the leftover differs from one feed to the next.
    const std::size_t piece = frame.size() + frame.size() / 2;
    MessageReader reader;
    std::size_t read = 0;
    std::size_t mostHeld = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        reader.Feed(std::string_view(stream).substr(at, piece));
        // Ends on a fault as well as on no message. A fault would then show as a short count
        // below.
        for (auto next = reader.Next(); next && next.value(); next = reader.Next()) {
            ++read;
        }
        // Measured after draining, when less than one frame is still unread, so what goes beyond
        // that is bytes the reader has finished with but still holds.
        mostHeld = std::max(mostHeld, reader.HeldBytes());
    }
    EXPECT_EQ(read, 10000u);
    // The bound is 328 bytes against 410000 fed. It leaves room for the reader to drop old bytes
    // lazily but fails if it keeps them all.
    EXPECT_LE(mostHeld, 8 * frame.size());
}

// `stream` is raw bytes including the length, so a case can have a length that is wrong in itself
// or a sound length around a bad payload.
struct BadFrame {
    const char* name;
    std::string stream;
    std::string told; // a part of the fault's description
};

void PrintTo(const BadFrame& c, std::ostream* out) {
    *out << c.name;
}

class BadFrames : public ::testing::TestWithParam<BadFrame> {};

// Runs each bad stream twice, byte by byte and in one piece. Nothing is read until all of it is
// fed, so the fault must not hide the good frame in front of it.
TEST_P(BadFrames, EndTheStreamWithAFault) {
    const BadFrame& c = GetParam();
    const std::string good = EncodeMessage(ToMessage(Request(ListRequest{})));
    // The second size is larger than the bad stream, so that stream goes in with a single feed.
    // Adding the good frame's size has no other effect.
    for (const std::size_t piece : {std::size_t{1}, c.stream.size() + good.size()}) {
        MessageReader reader;
        reader.Feed(good);
        for (std::size_t at = 0; at < c.stream.size(); at += piece) {
            reader.Feed(std::string_view(c.stream).substr(at, piece));
        }
        // The good frame before it still reads; then the fault, and it stays.
        auto first = reader.Next();
        ASSERT_TRUE(first && first.value());
        EXPECT_EQ(first.value()->kind, Kind::List);
        // The second round comes after a good frame was fed, and must give the same fault. Once
        // the framing is lost there is no telling where the next frame starts, so the reader may
        // not pick up again.
        for (int again = 0; again < 2; ++again) {
            const auto next = reader.Next();
            ASSERT_FALSE(next) << "pieces of " << piece;
            EXPECT_EQ(next.error().number, kKeeperMessageFault);
            EXPECT_NE(next.error().description.find(c.told), std::string::npos) << next.error().description;
            reader.Feed(good);
        }
    }
    // DecodePayload, the same parser, says the same of the payload on its own.
    if (c.stream.size() > 4) {
        // Drops the 4-byte length. Streams of just 4 bytes are left out because their fault is in
        // the length, which DecodePayload never sees.
        const auto decoded = DecodePayload(std::string_view(c.stream).substr(4));
        ASSERT_FALSE(decoded);
        EXPECT_NE(decoded.error().description.find(c.told), std::string::npos) << decoded.error().description;
    }
}

// The loop runs to kMostFields inclusive, so it adds 16385 fields, one too many. The payload is
// 65541 bytes, under the byte limit, so the field count is what gets refused.
std::string TooManyFields() {
    std::string payload = KindByte(Kind::ListLines);
    for (std::size_t n = 0; n <= kMostFields; ++n) {
        payload += Field("");
    }
    return Frame(payload);
}

// Each case is wrong in one way and expects the words for it. The all-ones length must be told as
// 4294967295, so it is read as unsigned, and the cut-short field length needs its explicit size of
// 2 because a literal would end at the first zero byte. FieldPastTheEnd claims 6 bytes where 5
// follow.
INSTANTIATE_TEST_SUITE_P(
    Malformed, BadFrames,
    ::testing::Values(BadFrame{"LengthZero", Length(0), "frame length of 0"},
                      BadFrame{"LengthOverTheMost", Length(kMostPayloadBytes + 1), "frame length of 262145"},
                      BadFrame{"LengthAllOnes", Length(0xffffffff), "frame length of 4294967295"},
                      BadFrame{"UnknownKind", Frame("\x02"), "unknown kind 2"},
                      BadFrame{"KindZero", Frame(std::string(1, '\0')), "unknown kind 0"},
                      BadFrame{"KindAboveAll", Frame("\xff" + Field("x")), "unknown kind 255"},
                      BadFrame{"FieldLengthCutShort", Frame(KindByte(Kind::Holds) + std::string("\0\0", 2)),
                               "left over"},
                      BadFrame{"TrailingByte", Frame(KindByte(Kind::Holds) + Field("ADMIN") + "x"), "left over"},
                      BadFrame{"FieldPastTheEnd", Frame(KindByte(Kind::Holds) + Length(6) + "ADMIN"), "past the end"},
                      BadFrame{"FieldLengthHuge", Frame(KindByte(Kind::Login) + Field("A") + Length(0xfffffff0) + "B"),
                               "past the end"},
                      BadFrame{"TooManyFields", TooManyFields(), "more than 16384 fields"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader of one typed form, its value dropped.
using TypedReader = std::function<Status(const Message&)>;
// Readers of different types become one TypedReader by dropping the value and keeping the success
// or the error, so they can share a table. T is deduced from the function passed.
template <typename T> TypedReader Reader(Outcome<T> (*read)(const Message&)) {
    return [read](const Message& message) -> Status {
        const auto typed = read(message);
        if (!typed) {
            return typed.error();
        }
        return {};
    };
}
// ReadListLines takes a callback and already returns a Status, so it needs no Reader; the lines
// themselves are ignored.
const TypedReader kListLines = [](const Message& message) { return ReadListLines(message, [](auto&, auto&) {}); };

// The message is built directly, not decoded from bytes, so these cases reach the typed readers
// with field lists that are well formed as frames and wrong only in meaning.
struct BadMessage {
    const char* name;
    Message message;
    TypedReader reader;
    std::string told;
};

void PrintTo(const BadMessage& c, std::ostream* out) {
    *out << c.name;
}

class BadMessages : public ::testing::TestWithParam<BadMessage> {};

// Checks the number all such faults share and a part of the description. The part matters: a
// message refused for another reason than the intended one would still fail to read.
TEST_P(BadMessages, AreRefusedAsAFault) {
    const BadMessage& c = GetParam();
    const Status read = c.reader(c.message);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().number, kKeeperMessageFault);
    EXPECT_NE(read.error().description.find(c.told), std::string::npos) << read.error().description;
}

// The claimed count and the errors really added are separate arguments so that they can disagree.
// The result has 2 + 2 * errors + 7 fields: 9 with none and 11 with one.
std::vector<Text> ReadFields(std::string met, std::string count, std::size_t errors) {
    std::vector<Text> fields = {std::move(met), std::move(count)};
    for (std::size_t n = 0; n < errors; ++n) {
        fields.insert(fields.end(), {"1", "e"});
    }
    fields.insert(fields.end(), {"ID", "NAME", "", "5", "", "", ""});
    return fields;
}

// Several of these have fields the reader would accept, such as Written's 0, 0 and empty text
// given to ToDeleteAnswer, so the kind alone must refuse them. LoginAsRead also has a wrong field
// count, yet the kind is what must be told, so it is checked first.
INSTANTIATE_TEST_SUITE_P(
    OfAnotherKind, BadMessages,
    ::testing::Values(
        BadMessage{"LoginAsRead", {Kind::Login, {"A", "B"}}, Reader(&ToReadReply), "Login message where Read"},
        BadMessage{
            "ReadAsRequest", {Kind::Read, ReadFields("0", "0", 0)}, Reader(&ToRequest), "Read message where a request"},
        BadMessage{"OpenedAsRequest", {Kind::Opened, {"0", "", "0", ""}}, Reader(&ToRequest), "where a request"},
        BadMessage{"WrittenAsDeleted",
                   {Kind::Written, {"0", "0", ""}},
                   Reader(&ToDeleteAnswer),
                   "Written message where Deleted"},
        BadMessage{"DeletedAsWritten", {Kind::Deleted, {"0", "0", ""}}, Reader(&ToWriteAnswer), "where Written"},
        BadMessage{"RefusedAsHeld", {Kind::Refused, {"3040", "no"}}, Reader(&ToHeldReply), "where Held"},
        BadMessage{"ListEndAsListLines", {Kind::ListEnd, {"0", "0", ""}}, kListLines, "where ListLines"},
        BadMessage{"ListLinesAsListEnd", {Kind::ListLines, {"0", "0", ""}}, Reader(&ToListEndReply), "where ListEnd"},
        BadMessage{"HeldAsRefusal", {Kind::Held, {"0", "0"}}, Reader(&ToRefusal), "where Refused"},
        BadMessage{"ListAsOpened", {Kind::List, {}}, Reader(&ToOpenedNote), "where Opened"}),
    [](const auto& info) { return std::string(info.param.name); });

// Most forms have a fixed count, tried here below it, above it or both. Read varies with its
// errors as 9 + 2 * errors, so 8 is too few and 10 falls between two valid sizes. ListLines has no
// fixed count and only has to be even.
INSTANTIATE_TEST_SUITE_P(
    WithWrongFieldCounts, BadMessages,
    ::testing::Values(
        BadMessage{"Opened3", {Kind::Opened, {"0", "", "0"}}, Reader(&ToOpenedNote), "3 fields, not 4"},
        BadMessage{"Login1", {Kind::Login, {"A"}}, Reader(&ToRequest), "1 fields, not 2"},
        BadMessage{"Login3", {Kind::Login, {"A", "B", "C"}}, Reader(&ToRequest), "3 fields, not 2"},
        BadMessage{"ReadInfo0", {Kind::ReadInfo, {}}, Reader(&ToRequest), "0 fields, not 1"},
        BadMessage{"Holds2", {Kind::Holds, {"A", "B"}}, Reader(&ToRequest), "2 fields, not 1"},
        BadMessage{"Delete2", {Kind::Delete, {"A", "B"}}, Reader(&ToRequest), "2 fields, not 1"},
        BadMessage{"List1", {Kind::List, {""}}, Reader(&ToRequest), "1 fields, not 0"},
        BadMessage{"Write4", {Kind::Write, {"0", "A", "B", "C"}}, Reader(&ToRequest), "4 fields, not 5"},
        BadMessage{"Write6", {Kind::Write, {"0", "A", "B", "C", "D", "E"}}, Reader(&ToRequest), "6 fields, not 5"},
        BadMessage{"Read8", {Kind::Read, {"0", "0", "", "", "", "", "", ""}}, Reader(&ToReadReply), "8 fields"},
        BadMessage{
            "Read10", {Kind::Read, {"0", "0", "1", "", "", "", "", "", "", ""}}, Reader(&ToReadReply), "10 fields"},
        BadMessage{"Written2", {Kind::Written, {"0", "0"}}, Reader(&ToWriteAnswer), "2 fields, not 3"},
        BadMessage{"Deleted4", {Kind::Deleted, {"0", "0", "", ""}}, Reader(&ToDeleteAnswer), "4 fields, not 3"},
        BadMessage{"Held3", {Kind::Held, {"0", "0", "0"}}, Reader(&ToHeldReply), "3 fields, not 4"},
        BadMessage{"ListEnd4", {Kind::ListEnd, {"0", "0", "", ""}}, Reader(&ToListEndReply), "4 fields, not 3"},
        BadMessage{"Refused1", {Kind::Refused, {"1"}}, Reader(&ToRefusal), "1 fields, not 2"},
        BadMessage{"Refused3", {Kind::Refused, {"1", "", ""}}, Reader(&ToRefusal), "3 fields, not 2"},
        BadMessage{"ListLinesOdd", {Kind::ListLines, {"A", "B", "C"}}, kListLines, "odd number"}),
    [](const auto& info) { return std::string(info.param.name); });

// Large values are chosen to look right if arithmetic wraps. 9223372036854775809 is 2^63 + 1;
// doubled in 64 bits it becomes 2, and 2 + 9 is the 11 fields really there, so the count must be
// compared without that multiplication wrapping. 4294967298 is 2^32 + 2 and would become the valid
// case 2 if cut to 32 bits before the range check.
INSTANTIATE_TEST_SUITE_P(
    WithFieldsThatDoNotRead, BadMessages,
    ::testing::Values(
        BadMessage{"ReadCountAboveItsErrors", {Kind::Read, ReadFields("0", "1", 0)}, Reader(&ToReadReply), "disagrees"},
        BadMessage{"ReadCountBelowItsErrors", {Kind::Read, ReadFields("0", "0", 1)}, Reader(&ToReadReply), "disagrees"},
        BadMessage{"ReadCountTwoForOne", {Kind::Read, ReadFields("0", "2", 1)}, Reader(&ToReadReply), "disagrees"},
        BadMessage{"ReadCountNegative",
                   {Kind::Read, ReadFields("0", "-1", 0)},
                   Reader(&ToReadReply),
                   "error count that is not a count"},
        BadMessage{"ReadCountHuge",
                   {Kind::Read, ReadFields("0", "18446744073709551616", 0)},
                   Reader(&ToReadReply),
                   "error count that is not a count"},
        BadMessage{"ReadCountWrapsAround",
                   {Kind::Read, ReadFields("0", "9223372036854775809", 1)},
                   Reader(&ToReadReply),
                   "disagrees"},
        BadMessage{"ReadMetAboveItsCases",
                   {Kind::Read, ReadFields("5", "0", 0)},
                   Reader(&ToReadReply),
                   "met that is not one of its values"},
        BadMessage{"OpenedStateAboveItsCases",
                   {Kind::Opened, {"3", "", "0", ""}},
                   Reader(&ToOpenedNote),
                   "state that is not one of its values"},
        BadMessage{"WrittenMetNegative",
                   {Kind::Written, {"-1", "0", ""}},
                   Reader(&ToWriteAnswer),
                   "met that is not one of its values"},
        BadMessage{"WrittenMetAboveItsCases",
                   {Kind::Written, {"3", "0", ""}},
                   Reader(&ToWriteAnswer),
                   "met that is not one of its values"},
        BadMessage{"DeletedMetLarge",
                   {Kind::Deleted, {"4294967298", "0", ""}},
                   Reader(&ToDeleteAnswer),
                   "met that is not one of its values"},
        BadMessage{
            "HeldFailedTwo", {Kind::Held, {"2", "0", "0", ""}}, Reader(&ToHeldReply), "failed that is not 0 or 1"},
        BadMessage{
            "HeldHoldsEmpty", {Kind::Held, {"0", "", "0", ""}}, Reader(&ToHeldReply), "holds that is not 0 or 1"},
        BadMessage{"ListEndFailedBlank",
                   {Kind::ListEnd, {" 1", "0", ""}},
                   Reader(&ToListEndReply),
                   "failed that is not 0 or 1"},
        BadMessage{"WriteNewUserWord",
                   {Kind::Write, {"true", "A", "B", "C", ""}},
                   Reader(&ToRequest),
                   "isNewUser that is not 0 or 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers in every field that holds an error number, each written another way than the one
// way a number is written.
TEST(BadMessages, NumbersNotWrittenPlainlyAreRefused) {
    // Covers signs, blanks, leading zeros, other notations, a full-width digit and values one past
    // each end of a 64-bit long. The text with a zero byte is given its length of 2, or it would
    // be a plain valid 1.
    const std::vector<std::string> texts = {"",
                                            "+1",
                                            " 1",
                                            "1 ",
                                            "1e3",
                                            "0x1",
                                            "01",
                                            "00",
                                            "-0",
                                            "--1",
                                            "-",
                                            "1.0",
                                            "1,000",
                                            std::string("1\0", 2),
                                            "９",
                                            "9223372036854775808",
                                            "-9223372036854775809",
                                            "99999999999999999999999"};
    for (const std::string& text : texts) {
        // Everything but `text` is valid for its form, including the leading cases and flags, so a
        // refusal can only come from the number being tried.
        const std::vector<std::pair<TypedReader, Message>> carriers = {
            {Reader(&ToRefusal), {Kind::Refused, {text, ""}}},
            {Reader(&ToWriteAnswer), {Kind::Written, {"2", text, ""}}},
            {Reader(&ToDeleteAnswer), {Kind::Deleted, {"2", text, ""}}},
            {Reader(&ToOpenedNote), {Kind::Opened, {"1", "", text, ""}}},
            {Reader(&ToHeldReply), {Kind::Held, {"1", "0", text, ""}}},
            {Reader(&ToListEndReply), {Kind::ListEnd, {"1", text, ""}}},
            {Reader(&ToReadReply), {Kind::Read, {"3", "1", text, "", "", "", "", "", "", "", ""}}},
            // Where a case or a count is expected, too.
            {Reader(&ToWriteAnswer), {Kind::Written, {text, "0", ""}}},
            {Reader(&ToReadReply), {Kind::Read, {"0", text, "", "", "", "", "", "", ""}}},
        };
        // The value 2^63 deserves care as an error count: doubled in 64 bits it wraps to 0, which
        // would agree with the 9 fields of a reply without errors. It must be refused there too.
        for (const auto& [reader, message] : carriers) {
            const Status read = reader(message);
            ASSERT_FALSE(read) << "\"" << text << "\" in a " << static_cast<int>(message.kind);
            EXPECT_EQ(read.error().number, kKeeperMessageFault);
        }
    }
}

TEST(BadMessages, TheFaultNeverRepeatsAField) {
    // A password landing where a number or a flag belongs must not turn up in a box.
    const Text secret = "LANTERN9";
    // The field count is right, so the reader gets as far as the flag and meets the secret there.
    // The secret also stands in both password fields, so quoting any of the three would be caught.
    const Status write = Reader(&ToRequest)({Kind::Write, {secret, "A", "B", secret, secret}});
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().description.find(secret), std::string::npos);
    // The same for a number: the text that does not parse must not be quoted in the description
    // that says so.
    const Status refused = Reader(&ToRefusal)({Kind::Refused, {secret, secret}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description.find(secret), std::string::npos);
}

} // namespace
} // namespace tallowick::keeper
