// The messages of the program and the keeper, made and read.
#include "keeper/KeeperProtocol.h"

#include "text/SecretMemory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>

#include <sys/socket.h>
#include <unistd.h>

namespace tallowick::keeper {

namespace {

// Turns each typed note, request and answer into a flat list of text fields and from there into
// bytes, and goes the same way back with checks at every stage. Outgoing data runs from a
// ToMessage overload through EncodeMessage to SendMessage. Incoming bytes go through
// ReceiveMessage into a MessageReader, which cuts out frames and has DecodePayload split them, and
// a typed reader then checks kind, field count and values by way of FieldReader. The two
// directions share nothing but the order of the fields, so a change to one side's order or count
// must be made in the other too. Faults are returned as values, and one found in the byte stream
// stays with its MessageReader for good.
constexpr std::size_t kLengthBytes = 4;

// Shifts out the highest byte first, whatever the machine's own byte order: 300 is 0x0000012C and
// goes out as 00 00 01 2C.
void AppendLength(std::string& out, std::uint32_t length) {
    const char bytes[kLengthBytes] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                                      static_cast<char>(length >> 8), static_cast<char>(length)};
    out.append(bytes, kLengthBytes);
}

void AppendField(std::string& out, std::string_view field) {
    AppendLength(out, static_cast<std::uint32_t>(field.size()));
    out.append(field);
}

// A frame's start, with room for all of it.
std::string FrameStart(Kind kind, std::size_t payload) {
    std::string frame;
    // The payload size already counts the kind's byte, so this is the exact size of the frame.
    // Reserving it at once keeps the appends that follow from moving the string and leaving an old
    // copy, perhaps with a password, in freed memory.
    frame.reserve(kLengthBytes + payload);
    AppendLength(frame, static_cast<std::uint32_t>(payload));
    frame.push_back(static_cast<char>(kind));
    return frame;
}

std::uint32_t ReadLength(const char* at) {
    // The step through unsigned char matters where char is signed: a byte of 0x80 would otherwise
    // widen to 0xFFFFFF80 and spoil the higher bytes. Widening to 32 bits before the shift keeps
    // byte(0) << 24 out of signed overflow.
    const auto byte = [at](int n) { return static_cast<std::uint32_t>(static_cast<unsigned char>(at[n])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The codes have gaps (1, 10 to 15, 30 to 36), so a plain range test would let strangers such as
// 20 through. A new Kind must be added here, or DecodePayload refuses it, and in KindName, or the
// faults call it "unknown".
bool IsKnownKind(std::uint8_t code) {
    switch (static_cast<Kind>(code)) {
    case Kind::Opened:
    case Kind::Login:
    case Kind::ReadInfo:
    case Kind::Holds:
    case Kind::Write:
    case Kind::Delete:
    case Kind::List:
    case Kind::Read:
    case Kind::Written:
    case Kind::Deleted:
    case Kind::Held:
    case Kind::ListLines:
    case Kind::ListEnd:
    case Kind::Refused:
        return true;
    }
    return false;
}

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Opened:
        return "Opened";
    case Kind::Login:
        return "Login";
    case Kind::ReadInfo:
        return "ReadInfo";
    case Kind::Holds:
        return "Holds";
    case Kind::Write:
        return "Write";
    case Kind::Delete:
        return "Delete";
    case Kind::List:
        return "List";
    case Kind::Read:
        return "Read";
    case Kind::Written:
        return "Written";
    case Kind::Deleted:
        return "Deleted";
    case Kind::Held:
        return "Held";
    case Kind::ListLines:
        return "ListLines";
    case Kind::ListEnd:
        return "ListEnd";
    case Kind::Refused:
        return "Refused";
    }
    return "unknown";
}

// The descriptions name the message and the field, never a field's bytes: a field that does
// not read may be a password in the wrong place.
Error Fault(std::string description) {
    return Error{kKeeperMessageFault, "Keeper message fault: " + description};
}

// For a message of the right kind whose contents are at fault; WrongKind is for one that came in
// another's place.
Error FaultIn(const Message& message, const std::string& what) {
    return Fault(std::string(KindName(message.kind)) + " message with " + what);
}

Error WrongKind(const Message& message, const char* expected) {
    return Fault(std::string("a ") + KindName(message.kind) + " message where " + expected + " was expected");
}

Error WrongFieldCount(const Message& message, const std::string& expected) {
    return FaultIn(message, std::to_string(message.fields.size()) + " fields, not " + expected);
}

Text Number(long value) {
    // digits10 is one less than the digits the largest value can have, so with a 64-bit long this
    // is 18 + 3 = 21 characters: room for 19 digits and a minus, with one to spare. to_chars
    // writes no terminating zero, so the end it returns sets the text's length.
    char digits[std::numeric_limits<long>::digits10 + 3];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return Text(digits, end);
}

// The one written form of a number: digits without a sign, a blank or a leading zero, a minus
// only where negatives are allowed and never before 0, so that each value has one text.
template <typename Integer> std::optional<Integer> ReadNumber(std::string_view text, bool negativeAllowed) {
    std::string_view digits = text;
    if (negativeAllowed && !digits.empty() && digits.front() == '-') {
        digits.remove_prefix(1);
    }
    // After a minus is taken off, digits is shorter than text, which is how "-0" is told from "0".
    // So "0" passes, "-0" and "007" do not, and neither does a lone "-", whose digits are empty.
    if (digits.empty() || (digits.front() == '0' && (digits.size() > 1 || digits.size() < text.size()))) {
        return std::nullopt;
    }
    // Where negatives are not allowed the minus is still in digits and is refused here, as a plus
    // or a blank is.
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    Integer value{};
    // Parses the whole text, minus included, so that the lowest negative value is reached without
    // negating. A value too large for Integer comes back as a failure and not as a clipped number.
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A message checked field by field: the first field that does not read sets the fault, and
// the reads after it give harmless values that are thrown away with the message.
class FieldReader {
public:
    // Keeps a reference, so the message must outlive the reader and the texts that Next hands out.
    explicit FieldReader(const Message& message) : message_(message) {}

    // The kind and the field count; false (with the fault) when either is not what is expected.
    bool Expect(Kind kind, std::size_t fieldCount) {
        if (message_.kind != kind) {
            SetFault(WrongKind(message_, KindName(kind)));
        } else if (message_.fields.size() != fieldCount) {
            SetFault(WrongFieldCount(message_, std::to_string(fieldCount)));
        }
        // Callers must stop on false: Next does not check its index, and it is the field count
        // tested here that keeps the later reads within the vector.
        return !fault_;
    }

    // Hands out the fields strictly in order, one for each call, so the order of the calls in a
    // typed reader is the order of the fields on the wire.
    const Text& Next() { return message_.fields[next_++]; }

    long ErrorNumber(const char* name) {
        const auto value = ReadNumber<long>(Next(), true);
        Check(value.has_value(), name, "not a number");
        return value.value_or(0);
    }

    std::size_t Count(const char* name) {
        const auto value = ReadNumber<std::size_t>(Next(), false);
        Check(value.has_value(), name, "not a count");
        return value.value_or(0);
    }

    bool Boolean(const char* name) {
        const Text& text = Next();
        Check(text == "0" || text == "1", name, "not 0 or 1");
        return text == "1";
    }

    // An enumeration's value: one of 0 to `last`, in the enumeration's order.
    template <typename Enum> Enum Case(const char* name, Enum last) {
        using Underlying = std::underlying_type_t<Enum>;
        const auto value = ReadNumber<unsigned long>(Next(), false);
        // Compared at full width, before the cast to the underlying type: for OpenedState, whose
        // last value is 2, "256" is refused here, whereas narrowed to a byte first it would pass
        // as 0. The test relies on the enumeration's values running from 0 to last without gaps.
        const bool known = value && *value <= static_cast<unsigned long>(static_cast<Underlying>(last));
        Check(known, name, "not one of its values");
        return known ? static_cast<Enum>(static_cast<Underlying>(*value)) : Enum{};
    }

    // Takes two fields, the number and then the description. Any text will do as a description, so
    // only the number can set a fault.
    Error ErrorFields(const char* numberName) {
        Error error;
        error.number = ErrorNumber(numberName);
        error.description = Next();
        return error;
    }

    // The last step of a typed reader: the faults noted along the way come out here, so a value
    // built from replacement values does not reach the caller.
    template <typename T> Outcome<T> Result(T value) {
        if (fault_) {
            return *fault_;
        }
        return value;
    }

    const std::optional<Error>& fault() const { return fault_; }
    void SetFault(Error error) {
        // The first fault is kept, since a later one may be only a consequence of it.
        if (!fault_) {
            fault_ = std::move(error);
        }
    }

private:
    void Check(bool condition, const char* name, const char* problem) {
        if (!condition && !fault_) {
            fault_ = FaultIn(message_, std::string("a field ") + name + " that is " + problem);
        }
    }

    const Message& message_;
    std::size_t next_ = 0;
    std::optional<Error> fault_;
};

Message Make(Kind kind, std::size_t fieldCount) {
    Message message{kind, {}};
    // The count is only a hint for the allocation; what goes on the wire is the number of fields
    // actually pushed.
    message.fields.reserve(fieldCount);
    return message;
}

void AddError(Message& message, const Error& error) {
    message.fields.push_back(Number(error.number));
    message.fields.push_back(error.description);
}

// The answers that carry a case and its error: Written and Deleted.
template <typename Answer> Message CaseMessage(Kind kind, const Answer& answer) {
    Message message = Make(kind, 3);
    message.fields.push_back(Number(static_cast<long>(answer.met)));
    AddError(message, answer.error);
    return message;
}

// Answer has to be named by the caller, while Enum follows from last. That argument must be the
// highest value of the enumeration: a case added after it would be refused as unknown until the
// callers pass the new one.
template <typename Answer, typename Enum>
Outcome<Answer> ReadCaseMessage(const Message& message, Kind kind, Enum last) {
    FieldReader reader(message);
    if (!reader.Expect(kind, 3)) {
        return *reader.fault();
    }
    Answer answer;
    answer.met = reader.Case("met", last);
    answer.error = reader.ErrorFields("error number");
    return reader.Result(std::move(answer));
}

// Held and ListEnd: whether the question failed, and why.
void AddOptionalError(Message& message, const std::optional<Error>& error) {
    message.fields.push_back(error ? "1" : "0");
    // The error's two fields go out even when there is none, so that the field count stays fixed
    // and Expect can test for one number.
    AddError(message, error.value_or(Error{}));
}

// The flag comes as an argument because Held has another field between it and the error. The
// error's fields are read even when failed is false, so that a number that does not read there
// still faults the message.
std::optional<Error> ReadOptionalError(FieldReader& reader, bool failed) {
    Error error = reader.ErrorFields("error number");
    if (!failed) {
        return std::nullopt;
    }
    return error;
}

constexpr std::size_t kReadFixedFields = 9; // met, N, the six state fields, userInfo

} // namespace

std::size_t PayloadSize(const Message& message) {
    // Starts at 1 for the kind's byte. A Login with "ann" and "xy" gives 1 + (4 + 3) + (4 + 2) =
    // 14, and its frame is 18 bytes with the length in front.
    std::size_t size = 1;
    for (const Text& field : message.fields) {
        size += kLengthBytes + field.size();
    }
    return size;
}

std::string EncodeMessage(const Message& message) {
    std::string frame = FrameStart(message.kind, PayloadSize(message));
    for (const Text& field : message.fields) {
        AppendField(frame, field);
    }
    return frame;
}

Outcome<Message> DecodePayload(std::string_view payload) {
    if (payload.empty()) {
        return Fault("an empty payload");
    }
    if (payload.size() > kMostPayloadBytes) {
        return Fault("a payload over " + std::to_string(kMostPayloadBytes) + " bytes");
    }
    const auto code = static_cast<std::uint8_t>(payload.front());
    if (!IsKnownKind(code)) {
        return Fault("an unknown kind " + std::to_string(code));
    }
    // The fields are walked once before anything is allocated for them, so that what the
    // message declares can cost no more than the bytes that are there.
    std::size_t count = 0;
    for (std::size_t at = 1; at < payload.size();) {
        // Both tests in this walk compare with what remains instead of adding to at, which never
        // passes the payload's end, so a huge declared length cannot wrap round. In a payload of
        // 10 bytes the first field's length ends at 5 and 5 bytes remain: a length of 5 ends the
        // walk exactly, 6 is refused.
        if (payload.size() - at < kLengthBytes) {
            return Fault("bytes left over after the last field");
        }
        const std::uint32_t length = ReadLength(payload.data() + at);
        at += kLengthBytes;
        if (length > payload.size() - at) {
            return Fault("a field running past the end of its message");
        }
        at += length;
        // The size limit alone would not hold this down: empty fields take 4 bytes each, so a
        // payload of 262,144 bytes could declare 65,535 of them, each costing a whole Text in
        // memory.
        if (++count > kMostFields) {
            return Fault("more than " + std::to_string(kMostFields) + " fields");
        }
    }
    Message message{static_cast<Kind>(code), {}};
    message.fields.reserve(count);
    // Walks the same bytes again without tests, relying on the first walk having passed them. Any
    // change to how a field is laid out must be made in both loops.
    for (std::size_t at = 1; at < payload.size();) {
        const std::uint32_t length = ReadLength(payload.data() + at);
        at += kLengthBytes;
        message.fields.emplace_back(payload.substr(at, length));
        at += length;
    }
    return message;
}

MessageReader::~MessageReader() {
    Wipe(buffer_);
}

// Moves the unread bytes to the front and wipes what lies behind them. With 10 bytes held and
// start_ at 6, the last 4 move to 0 to 3, and the 6 bytes from 4 on are wiped before the string
// shrinks to 4. The areas may overlap, hence memmove.
void MessageReader::Compact() {
    if (start_ == 0) {
        return;
    }
    const std::size_t rest = buffer_.size() - start_;
    std::memmove(buffer_.data(), buffer_.data() + start_, rest);
    explicit_bzero(buffer_.data() + rest, start_);
    buffer_.resize(rest);
    start_ = 0;
}

void MessageReader::Feed(std::string_view bytes) {
    // After a fault the place where the next frame starts is no longer known, so further bytes are
    // dropped instead of piling up.
    if (fault_ || bytes.empty()) {
        return;
    }
    // Consumed bytes are given up before the room is reckoned, so that the buffer grows only for
    // bytes still unread.
    Compact();
    const std::size_t needed = buffer_.size() + bytes.size();
    if (needed > buffer_.capacity()) {
        // Grown here rather than by the string, whose old buffer would go back to the heap unwiped.
        std::string grown;
        // At least doubling keeps the number of copies low when a large message arrives in many
        // small pieces. The append at the end then always fits the capacity and does not
        // reallocate.
        grown.reserve(std::max(needed, 2 * buffer_.capacity()));
        grown.append(buffer_);
        Wipe(buffer_);
        buffer_.swap(grown);
    }
    buffer_.append(bytes);
}

Outcome<std::optional<Message>> MessageReader::Next() {
    if (fault_) {
        return *fault_;
    }
    const std::size_t available = buffer_.size() - start_;
    // Too few bytes for a length yet: this is an empty success, not a fault, and nothing is
    // consumed, so the caller can feed more and ask again.
    if (available < kLengthBytes) {
        return std::optional<Message>{};
    }
    const std::uint32_t length = ReadLength(buffer_.data() + start_);
    // Tested as soon as the 4 length bytes are there, so an oversized frame is refused without
    // first being collected. A length of 0 could not even hold the kind.
    if (length == 0 || length > kMostPayloadBytes) {
        fault_ = Fault("a frame length of " + std::to_string(length) + " bytes");
        Wipe(buffer_);
        start_ = 0;
        return *fault_;
    }
    // The subtraction cannot wrap, as available is at least kLengthBytes here. The length stays
    // unconsumed and is read again at the next call.
    if (available - kLengthBytes < length) {
        return std::optional<Message>{};
    }
    auto message = DecodePayload(std::string_view(buffer_).substr(start_ + kLengthBytes, length));
    // The message has its own copies of the fields, so its frame can be given up now. If more
    // bytes follow, only start_ moves on, and the next Feed clears the consumed part away.
    start_ += kLengthBytes + length;
    if (!message) {
        fault_ = message.error();
        Wipe(buffer_);
        start_ = 0;
        return *fault_;
    }
    if (start_ == buffer_.size()) {
        // Everything read: nothing of it need stay, and the buffer starts afresh.
        explicit_bzero(buffer_.data(), buffer_.size());
        buffer_.clear();
        start_ = 0;
    }
    return std::optional<Message>(std::move(message).value());
}

Message ToMessage(const OpenedNote& note) {
    Message message = Make(Kind::Opened, 4);
    message.fields.push_back(Number(static_cast<long>(note.state)));
    message.fields.push_back(note.supportPhone);
    AddError(message, note.error);
    return message;
}

Message ToMessage(const Request& request) {
    // One overload for each kind of request: a new alternative in Request without one here does
    // not compile.
    struct Maker {
        Message operator()(const LoginRequest& login) const {
            Message message = Make(Kind::Login, 2);
            message.fields.push_back(login.userID);
            message.fields.push_back(login.typedPassword);
            return message;
        }
        Message operator()(const InfoRequest& info) const { return {Kind::ReadInfo, {info.userID}}; }
        Message operator()(const HoldsRequest& holds) const { return {Kind::Holds, {holds.userID}}; }
        Message operator()(const WriteRequest& write) const {
            Message message = Make(Kind::Write, 5);
            message.fields.push_back(write.isNewUser ? "1" : "0");
            message.fields.push_back(write.userID);
            message.fields.push_back(write.userName);
            message.fields.push_back(write.passwordText);
            message.fields.push_back(write.currentPassword);
            return message;
        }
        Message operator()(const DeleteRequest& erase) const { return {Kind::Delete, {erase.userID}}; }
        Message operator()(const ListRequest&) const { return {Kind::List, {}}; }
    };
    return std::visit(Maker{}, request);
}

Message ToMessage(const ReadReply& reply) {
    const auto& errors = reply.answer.errors;
    // Two fields for each error on top of the fixed nine: with two errors, 13 fields.
    Message message = Make(Kind::Read, kReadFixedFields + 2 * errors.size());
    message.fields.push_back(Number(static_cast<long>(reply.answer.met)));
    message.fields.push_back(Number(static_cast<long>(errors.size())));
    for (const Error& error : errors) {
        AddError(message, error);
    }
    const CurrentUserState& state = reply.state;
    // Goes over pointers, so that each text, the password among them, is copied once into the
    // message and not also into a temporary list. ToReadReply names the same six in the same
    // order, and the two lists must stay alike.
    for (const Text* field : {&state.CurrentUserID, &state.CurrentUserName, &state.CurrentPassword, &state.CurrentLevel,
                              &state.CurrentLastChange, &state.CurrentExpires}) {
        message.fields.push_back(*field);
    }
    message.fields.push_back(reply.userInfo);
    return message;
}

Message ToMessage(const WriteAnswer& answer) {
    return CaseMessage(Kind::Written, answer);
}

Message ToMessage(const DeleteAnswer& answer) {
    return CaseMessage(Kind::Deleted, answer);
}

Message ToMessage(const HeldReply& reply) {
    Message message = Make(Kind::Held, 4);
    // The holds flag stands between the failed flag and the error, so AddOptionalError, which
    // writes flag and error together, does not fit here.
    message.fields.push_back(reply.error ? "1" : "0");
    message.fields.push_back(reply.holds ? "1" : "0");
    AddError(message, reply.error.value_or(Error{}));
    return message;
}

Message ToMessage(const ListEndReply& reply) {
    Message message = Make(Kind::ListEnd, 3);
    AddOptionalError(message, reply.error);
    return message;
}

Message ToMessage(const Refusal& refusal) {
    Message message = Make(Kind::Refused, 2);
    AddError(message, refusal.error);
    return message;
}

// The views are copied into the message, so they need to stay valid only for this call. No lines
// give a message without fields, which ReadListLines accepts.
Message ListLinesMessage(const std::vector<ListLine>& lines) {
    Message message = Make(Kind::ListLines, 2 * lines.size());
    for (const ListLine& line : lines) {
        message.fields.emplace_back(line.userID);
        message.fields.emplace_back(line.userName);
    }
    return message;
}

Outcome<OpenedNote> ToOpenedNote(const Message& message) {
    FieldReader reader(message);
    if (!reader.Expect(Kind::Opened, 4)) {
        return *reader.fault();
    }
    OpenedNote note;
    note.state = reader.Case("state", OpenedState::UsersUnusable);
    note.supportPhone = reader.Next();
    note.error = reader.ErrorFields("error number");
    return reader.Result(std::move(note));
}

Outcome<Request> ToRequest(const Message& message) {
    FieldReader reader(message);
    switch (message.kind) {
    case Kind::Login:
        if (!reader.Expect(Kind::Login, 2)) {
            break;
        }
        // The braces matter: a braced list is evaluated from left to right, so the first Next is
        // the userID. In a call with parentheses the order would be open, and the ID and the
        // password could change places.
        return Request(LoginRequest{reader.Next(), reader.Next()});
    case Kind::ReadInfo:
        if (!reader.Expect(Kind::ReadInfo, 1)) {
            break;
        }
        return Request(InfoRequest{reader.Next()});
    case Kind::Holds:
        if (!reader.Expect(Kind::Holds, 1)) {
            break;
        }
        return Request(HoldsRequest{reader.Next()});
    case Kind::Delete:
        if (!reader.Expect(Kind::Delete, 1)) {
            break;
        }
        return Request(DeleteRequest{reader.Next()});
    case Kind::List:
        if (!reader.Expect(Kind::List, 0)) {
            break;
        }
        return Request(ListRequest{});
    case Kind::Write: {
        if (!reader.Expect(Kind::Write, 5)) {
            break;
        }
        WriteRequest write;
        write.isNewUser = reader.Boolean("isNewUser");
        write.userID = reader.Next();
        write.userName = reader.Next();
        write.passwordText = reader.Next();
        write.currentPassword = reader.Next();
        // This request alone goes through Result, since its flag can fail to read; the others hold
        // plain texts, with which nothing can be wrong once the count is right.
        return reader.Result(Request(std::move(write)));
    }
    default:
        reader.SetFault(WrongKind(message, "a request"));
        break;
    }
    // Each break above comes after a fault was set, by Expect or by SetFault, so there is one to
    // return.
    return *reader.fault();
}

Outcome<ReadReply> ToReadReply(const Message& message) {
    if (message.kind != Kind::Read) {
        return WrongKind(message, "Read");
    }
    // The lower bound must be tested first, as the unsigned subtraction would wrap below nine
    // fields. Nine fields mean no errors, 11 mean one, and 10 are refused.
    if (message.fields.size() < kReadFixedFields || (message.fields.size() - kReadFixedFields) % 2 != 0) {
        return WrongFieldCount(message, std::to_string(kReadFixedFields) + " and two for each error");
    }
    FieldReader reader(message);
    ReadReply reply;
    reply.answer.met = reader.Case("met", ReadCase::DoesNotReadBack);
    const std::size_t count = reader.Count("error count");
    // The declared count must match the fields that are there before it is used for reserve and
    // the loop; otherwise it could ask for any amount of memory and lead Next past the end. An
    // unreadable count comes back as 0 with its fault already set, and SetFault keeps that fault
    // if the comparison fails too.
    if (count != (message.fields.size() - kReadFixedFields) / 2) {
        reader.SetFault(FaultIn(message, "an error count that disagrees with its fields"));
        return *reader.fault();
    }
    reply.answer.errors.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        reply.answer.errors.push_back(reader.ErrorFields("error number"));
    }
    CurrentUserState& state = reply.state;
    for (Text* field : {&state.CurrentUserID, &state.CurrentUserName, &state.CurrentPassword, &state.CurrentLevel,
                        &state.CurrentLastChange, &state.CurrentExpires}) {
        *field = reader.Next();
    }
    reply.userInfo = reader.Next();
    return reader.Result(std::move(reply));
}

Outcome<WriteAnswer> ToWriteAnswer(const Message& message) {
    // Failed is passed as the last case that is accepted.
    return ReadCaseMessage<WriteAnswer>(message, Kind::Written, WriteCase::Failed);
}

Outcome<DeleteAnswer> ToDeleteAnswer(const Message& message) {
    return ReadCaseMessage<DeleteAnswer>(message, Kind::Deleted, DeleteCase::Failed);
}

Outcome<HeldReply> ToHeldReply(const Message& message) {
    FieldReader reader(message);
    if (!reader.Expect(Kind::Held, 4)) {
        return *reader.fault();
    }
    HeldReply reply;
    const bool failed = reader.Boolean("failed");
    reply.holds = reader.Boolean("holds");
    reply.error = ReadOptionalError(reader, failed);
    return reader.Result(std::move(reply));
}

Outcome<ListEndReply> ToListEndReply(const Message& message) {
    FieldReader reader(message);
    if (!reader.Expect(Kind::ListEnd, 3)) {
        return *reader.fault();
    }
    ListEndReply reply;
    const bool failed = reader.Boolean("failed");
    reply.error = ReadOptionalError(reader, failed);
    return reader.Result(std::move(reply));
}

Outcome<Refusal> ToRefusal(const Message& message) {
    FieldReader reader(message);
    if (!reader.Expect(Kind::Refused, 2)) {
        return *reader.fault();
    }
    Refusal refusal;
    refusal.error = reader.ErrorFields("error number");
    return reader.Result(std::move(refusal));
}

// An odd field count is refused before the first call, so line is never called for part of a
// faulty message. The texts handed over belong to the message and last no longer than it does.
Status ReadListLines(const Message& message, const std::function<void(const Text&, const Text&)>& line) {
    if (message.kind != Kind::ListLines) {
        return WrongKind(message, "ListLines");
    }
    if (message.fields.size() % 2 != 0) {
        return FaultIn(message, "an odd number of fields");
    }
    for (std::size_t n = 0; n < message.fields.size(); n += 2) {
        line(message.fields[n], message.fields[n + 1]);
    }
    return {};
}

bool SendMessage(int socket, const Message& message) {
    std::string frame = EncodeMessage(message);
    std::string_view rest = frame;
    while (!rest.empty()) {
        // A stream socket may take only part of the frame, so the loop goes on with the rest.
        // MSG_NOSIGNAL turns a closed peer into an error return; without it a SIGPIPE could end
        // the process.
        const ssize_t sent = send(socket, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // Any failure but an interruption ends the sending. Part of the frame may have gone by
        // then, so after false the stream is no longer at a frame's start.
        if (sent <= 0) {
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    // Taken before the wipe, since rest looks into frame. The loop's failures leave by break and
    // not by return, so that the wipe is reached on those paths too.
    const bool whole = rest.empty();
    Wipe(frame);
    return whole;
}

// The same reader must be passed for the whole life of the socket: one read may bring the start of
// the next message, and those bytes stay in it.
Outcome<Message, ReceiveFailure> ReceiveMessage(int socket, MessageReader& reader) {
    char received[64 * 1024];
    for (;;) {
        // The reader is asked before the socket: an earlier read may have brought several
        // messages, and reading first could block while a whole one is waiting.
        auto next = reader.Next();
        if (!next) {
            return ReceiveFailure::Unreadable;
        }
        if (next.value()) {
            return std::move(*next.value());
        }
        const ssize_t length = read(socket, received, sizeof received);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        // End of stream and read errors are both Closed, even in the middle of a frame; the
        // incomplete bytes stay in the reader.
        if (length <= 0) {
            return ReceiveFailure::Closed;
        }
        reader.Feed(std::string_view(received, static_cast<std::size_t>(length)));
        // Only the bytes just read are wiped, which covers the array, as each round clears its own
        // before the next read.
        explicit_bzero(received, static_cast<std::size_t>(length));
    }
}

} // namespace tallowick::keeper
