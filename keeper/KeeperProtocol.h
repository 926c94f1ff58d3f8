// What the program and the keeper say to each other over their socket pair: one request at a
// time from the program, one answer (the list: several) from the keeper. A message is a frame:
// its payload's length in 4 bytes (big-endian), then the payload: one byte naming its kind and
// its fields, each a 4-byte big-endian length and that many bytes. Numbers travel as decimal
// texts. One reader (MessageReader, DecodePayload) takes every message either side receives;
// a fuzz target covers it.
#pragma once

#include "app/AccessModule.h"
#include "records/UserRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tallowick::keeper {

// A payload's size at most; a longer length ends the conversation unread. A PasswordText is
// under 32,767 characters, and the list comes in parts well below this.
inline constexpr std::uint32_t kMostPayloadBytes = 256 * 1024;
// The fields of a message at most (a part of the list: two per line).
inline constexpr std::size_t kMostFields = 16 * 1024;

enum class Kind : std::uint8_t {
    // The keeper's first word, unasked: whether it could open the users.
    Opened = 1,
    // Requests.
    Login = 10,
    ReadInfo = 11,
    Holds = 12,
    Write = 13,
    Delete = 14,
    List = 15,
    // Answers.
    Read = 30,
    Written = 31,
    Deleted = 32,
    Held = 33,
    ListLines = 34, // any number of these, then ListEnd
    ListEnd = 35,
    Refused = 36, // the request is not allowed in this session
};

// A message as read: its kind and its fields, not yet checked against what the kind carries.
struct Message {
    Kind kind{};
    std::vector<Text> fields;

    friend bool operator==(const Message&, const Message&) = default;
};

// A frame: the length, the kind, the fields. The result may hold a password: the caller wipes it.
// A payload over kMostPayloadBytes is the sender's mistake (the other side refuses it):
// PayloadSize tells beforehand, so that the list can be cut into parts below it.
std::string EncodeMessage(const Message& message);
std::size_t PayloadSize(const Message& message);

// The one parser of a payload (kind and fields, the frame's length already taken): an error for
// an empty payload or one over kMostPayloadBytes, an unknown kind, a field running past the
// end, bytes left over, or more than kMostFields. Nothing is allocated before the fields are
// known to be there.
Outcome<Message> DecodePayload(std::string_view payload);

// Frames out of a byte stream, as the socket hands them over in pieces. It holds at most the
// bytes not yet read as messages (consumed ones are dropped as new ones come), and every byte
// it lets go of is wiped first, a grown buffer's old copy too: the messages carry passwords.
class MessageReader {
public:
    MessageReader() = default;
    MessageReader(const MessageReader&) = delete;
    MessageReader& operator=(const MessageReader&) = delete;
    ~MessageReader(); // wipes what it holds

    void Feed(std::string_view bytes);
    // The next whole message, nothing while it is incomplete, or an error (a length of 0 or
    // over kMostPayloadBytes, a payload DecodePayload refuses): the stream cannot go on then,
    // and every later call gives the same error.
    Outcome<std::optional<Message>> Next();

    // The room the reader's buffer takes, for the check that it does not keep growing.
    std::size_t HeldBytes() const { return buffer_.capacity(); }

private:
    void Compact();

    std::string buffer_;
    std::size_t start_ = 0;
    std::optional<Error> fault_;
};

// The typed forms. Each request and answer turns into a Message and back; the way back
// refuses (kKeeperMessageFault) a message of another kind, a wrong number of fields, or a field
// that does not read. A number has one written form: decimal digits, no sign but a minus
// where negatives are allowed (error numbers), no blank, no leading zero; a case is one of its
// enumeration's numbers; a flag is "0" or "1".

enum class OpenedState : std::uint8_t { Open = 0, SettingsUnusable = 1, UsersUnusable = 2 };
struct OpenedNote {
    OpenedState state = OpenedState::Open;
    Text supportPhone; // for the box of users that cannot be used
    Error error;       // when not open: the settings' or the store's
};

struct LoginRequest {
    Text userID;
    Text typedPassword;
};
struct InfoRequest {
    Text userID;
};
struct HoldsRequest {
    Text userID;
};
struct WriteRequest {
    bool isNewUser = false;
    Text userID;
    Text userName;
    Text passwordText;    // in the clear
    Text currentPassword; // the logged-in user's, for the change of the own password
};
struct DeleteRequest {
    Text userID;
};
struct ListRequest {};
using Request = std::variant<LoginRequest, InfoRequest, HoldsRequest, WriteRequest, DeleteRequest, ListRequest>;

// ReadUser's answer with what the steps left: the current-user state (a login) or UserInfo.
struct ReadReply {
    ReadAnswer answer;
    CurrentUserState state;
    Text userInfo;
};
struct HeldReply {
    std::optional<Error> error; // when the question could not be answered
    bool holds = false;
};
struct ListEndReply {
    std::optional<Error> error;
};
struct Refusal {
    Error error;
};

// The fields of each kind, in this order:
//   Opened: state, supportPhone, error number, error description.
//   Login: userID, typedPassword. ReadInfo, Holds, Delete: userID. List: none.
//   Write: isNewUser, userID, userName, passwordText, currentPassword.
//   Read: met, the error count N, N times (number, description), the six CurrentUserState
//     fields in their declared order, userInfo.
//   Written, Deleted: met, error number, error description.
//   Held: failed, holds, error number, error description.
//   ListLines: userID, userName for each line. ListEnd: failed, error number, error description.
//   Refused: error number, error description.
// Where there is no error its fields are 0 and empty.
Message ToMessage(const OpenedNote& note);
Message ToMessage(const Request& request);
Message ToMessage(const ReadReply& reply);
Message ToMessage(const WriteAnswer& answer);
Message ToMessage(const DeleteAnswer& answer);
Message ToMessage(const HeldReply& reply);
Message ToMessage(const ListEndReply& reply);
Message ToMessage(const Refusal& refusal);

// One part of the list: the lines (ID, name) given, in their order.
struct ListLine {
    std::string_view userID;
    std::string_view userName;
};
Message ListLinesMessage(const std::vector<ListLine>& lines);

Outcome<OpenedNote> ToOpenedNote(const Message& message);
Outcome<Request> ToRequest(const Message& message);
Outcome<ReadReply> ToReadReply(const Message& message);
Outcome<WriteAnswer> ToWriteAnswer(const Message& message);
Outcome<DeleteAnswer> ToDeleteAnswer(const Message& message);
Outcome<HeldReply> ToHeldReply(const Message& message);
Outcome<ListEndReply> ToListEndReply(const Message& message);
Outcome<Refusal> ToRefusal(const Message& message);
// Hands each line of a ListLines message to `line`; refuses an odd number of fields.
Status ReadListLines(const Message& message, const std::function<void(const Text&, const Text&)>& line);

// Over a stream socket, for both sides. The frame goes whole, and is wiped after; false when
// the other side is gone.
bool SendMessage(int socket, const Message& message);
// The next message, read from the socket as far as it takes; the bytes read are wiped once the
// reader holds them. Closed: the other side went; Unreadable: the reader refused the bytes,
// and the stream cannot go on.
enum class ReceiveFailure { Closed, Unreadable };
Outcome<Message, ReceiveFailure> ReceiveMessage(int socket, MessageReader& reader);

// The number of a protocol fault (a message that does not read, an answer of the wrong kind):
// shown in the boxes as the store's errors are.
inline constexpr long kKeeperMessageFault = 3040;

} // namespace tallowick::keeper
