// Fuzz target: the one reader of what the program and the keeper send each other. The input is
// a byte stream handed to a MessageReader in pieces whose sizes the input's first bytes give;
// each message read goes to every typed reader, and whatever reads is made into a frame again
// and must read back the same. The stream in one piece must give the same messages.
#include "keeper/KeeperProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tallowick;
using namespace tallowick::keeper;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct ReadBack {
    std::vector<Message> messages;
    std::optional<Error> error;
};

// Feeds the stream in pieces of the sizes given, cycling through them (one piece when none).
ReadBack ReadStream(std::string_view stream, const std::vector<std::size_t>& pieces) {
    MessageReader reader;
    ReadBack back;
    std::size_t next = 0;
    for (std::size_t at = 0; at < stream.size() && !back.error;) {
        const std::size_t piece = pieces.empty() ? stream.size() : pieces[next++ % pieces.size()];
        reader.Feed(stream.substr(at, piece));
        at += piece;
        for (;;) {
            auto read = reader.Next();
            if (!read) {
                Require(read.error().number == kKeeperMessageFault);
                back.error = read.error();
                // The fault stays, whatever comes after it.
                reader.Feed(stream.substr(0, 8));
                const auto again = reader.Next();
                Require(!again && again.error().description == back.error->description);
                break;
            }
            if (!read.value()) {
                break;
            }
            back.messages.push_back(std::move(*read.value()));
        }
    }
    return back;
}

Message ReadOne(const std::string& frame) {
    MessageReader reader;
    reader.Feed(frame);
    auto read = reader.Next();
    Require(read && read.value());
    Message message = std::move(*read.value());
    const auto after = reader.Next();
    Require(after && !after.value());
    return message;
}

// A typed reader and its way back to a message: nothing when the reader refuses.
using Typed = std::optional<Message> (*)(const Message&);

template <auto Read> std::optional<Message> Through(const Message& message) {
    const auto typed = Read(message);
    if (!typed) {
        Require(typed.error().number == kKeeperMessageFault);
        return std::nullopt;
    }
    return ToMessage(typed.value());
}

std::optional<Message> ThroughListLines(const Message& message) {
    std::vector<Text> texts;
    const Status read = ReadListLines(message, [&](const Text& id, const Text& name) {
        texts.push_back(id);
        texts.push_back(name);
    });
    if (!read) {
        Require(read.error().number == kKeeperMessageFault);
        return std::nullopt;
    }
    std::vector<ListLine> lines;
    for (std::size_t n = 0; n < texts.size(); n += 2) {
        lines.push_back({texts[n], texts[n + 1]});
    }
    return ListLinesMessage(lines);
}

bool IsRequest(Kind kind) {
    return kind >= Kind::Login && kind <= Kind::List;
}

struct TypedReader {
    Typed through;
    bool (*takes)(Kind);
};

const TypedReader kReaders[] = {
    {&Through<ToOpenedNote>, [](Kind kind) { return kind == Kind::Opened; }},
    {&Through<ToRequest>, &IsRequest},
    {&Through<ToReadReply>, [](Kind kind) { return kind == Kind::Read; }},
    {&Through<ToWriteAnswer>, [](Kind kind) { return kind == Kind::Written; }},
    {&Through<ToDeleteAnswer>, [](Kind kind) { return kind == Kind::Deleted; }},
    {&Through<ToHeldReply>, [](Kind kind) { return kind == Kind::Held; }},
    {&ThroughListLines, [](Kind kind) { return kind == Kind::ListLines; }},
    {&Through<ToListEndReply>, [](Kind kind) { return kind == Kind::ListEnd; }},
    {&Through<ToRefusal>, [](Kind kind) { return kind == Kind::Refused; }},
};

void CheckMessage(const Message& message) {
    // The frame made of what was read reads back as it.
    const std::string frame = EncodeMessage(message);
    Require(frame.size() == 4 + PayloadSize(message));
    Require(ReadOne(frame) == message);

    for (const TypedReader& reader : kReaders) {
        const auto made = reader.through(message);
        if (!made) {
            continue;
        }
        // Only the reader of its own kind takes a message, and what it read keeps the kind and
        // the number of fields.
        Require(reader.takes(message.kind));
        Require(made->kind == message.kind && made->fields.size() == message.fields.size());
        // Sent again, it reads back to the same typed value.
        const Message sent = ReadOne(EncodeMessage(*made));
        Require(sent == *made);
        const auto again = reader.through(sent);
        Require(again && *again == *made);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t splitCount = data[0] % 8;
    if (size < 1 + splitCount) {
        return 0;
    }
    std::vector<std::size_t> pieces;
    for (std::size_t n = 0; n < splitCount; ++n) {
        pieces.push_back(std::size_t{data[1 + n]} + 1);
    }
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1 + splitCount, size - 1 - splitCount);

    const ReadBack inPieces = ReadStream(stream, pieces);
    const ReadBack whole = ReadStream(stream, {});
    Require(inPieces.messages == whole.messages);
    Require(inPieces.error.has_value() == whole.error.has_value());
    if (whole.error) {
        Require(inPieces.error->description == whole.error->description);
    }
    for (const Message& message : whole.messages) {
        CheckMessage(message);
    }
    return 0;
}
