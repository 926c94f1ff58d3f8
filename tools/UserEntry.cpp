// Entries of a new user or a new password, with the dialog's messages.
#include "tools/UserEntry.h"

#include "text/CodePage.h"
#include "text/SecretMemory.h"
#include "tools/CommandLine.h"
#include "tools/ExitCode.h"
#include "tools/Terminal.h"

#include <vector>

namespace tallowick::admin {
namespace {

RuleBreak Required(UserField field, const char* message) {
    return {field, message, ""};
}

struct Prompt {
    const char* field;
    const char* label;
    const char* prompt;
    bool hidden;
    Text UserEntries::*target;
};

} // namespace

UserEntries::~UserEntries() {
    Wipe(password);
    Wipe(again);
}

std::optional<RuleBreak> CheckNewUser(const Text& name, const Text& id, const std::optional<Text>& level,
                                      const Text& password) {
    if (name.empty()) {
        return Required(UserField::Name, kNameRequired);
    }
    if (id.empty()) {
        return Required(UserField::ID, kIDRequired);
    }
    if (password.empty()) {
        return Required(UserField::Password, kPasswordRequired);
    }
    if (auto broken = CheckControlCharacters(name, id)) {
        return broken;
    }
    if (auto broken = CheckLengths(name, id, password)) {
        return broken;
    }
    if (auto broken = CheckSeparator(password, level.value_or(""))) {
        return broken;
    }
    if (level && !LevelDigit(*level)) {
        return RuleBreak{UserField::Level, kLevelRule, "Level"};
    }
    return std::nullopt;
}

std::optional<RuleBreak> CheckNewPassword(const Text& password) {
    if (password.empty()) {
        return Required(UserField::Password, kPasswordRequired);
    }
    // Name and ID that pass, so only the password's limits can speak.
    if (auto broken = CheckLengths("X", "XXX", password)) {
        return broken;
    }
    return CheckSeparator(password, "");
}

std::optional<Text> EntryInCodePage(const std::string& utf8, const char* field) {
    auto text = codepage::FromUtf8(utf8);
    if (!text) {
        Complain(std::string("the ") + field + " holds a character outside the Windows-1252 code page");
    }
    return text;
}

namespace {

std::optional<RuleBreak> CheckEntries(Ask ask, const UserEntries& entries) {
    if (ask == Ask::PasswordOnly) {
        return CheckNewPassword(entries.password);
    }
    return CheckNewUser(entries.name, entries.id,
                        ask == Ask::NameIDLevelPassword ? std::optional<Text>(entries.level) : std::nullopt,
                        entries.password);
}

// The first rule broken by the entries of the first `typed` prompts; the fields not yet
// asked hold values that pass, so a break names the field just typed.
std::optional<RuleBreak> CheckSoFar(Ask ask, const UserEntries& entries, const std::vector<Prompt>& prompts,
                                    std::size_t typed) {
    UserEntries sofar;
    sofar.name = "X";
    sofar.id = "XXX";
    sofar.level = "1";
    sofar.password = "XXXXXX";
    sofar.again = "XXXXXX";
    for (std::size_t i = 0; i < typed; ++i) {
        sofar.*prompts[i].target = entries.*prompts[i].target;
    }
    return CheckEntries(ask, sofar);
}

} // namespace

Step<UserEntries> ReadUserEntries(Ask ask) {
    std::vector<Prompt> prompts;
    if (ask != Ask::PasswordOnly) {
        prompts.push_back({"name", "name", "Name: ", false, &UserEntries::name});
        prompts.push_back({"ID", "ID", "ID: ", false, &UserEntries::id});
    }
    if (ask == Ask::NameIDLevelPassword) {
        prompts.push_back({"level", "level", "Level (1-5): ", false, &UserEntries::level});
    }
    prompts.push_back({"password", "password", "Password: ", true, &UserEntries::password});
    prompts.push_back({"password", "password again", "Password again: ", true, &UserEntries::again});

    // At the keyboard each entry is checked as it is typed and asked again, so nobody types
    // both passwords for an ID that was too short; a script's lines are checked once read.
    const bool atTerminal = StdinIsTerminal();
    UserEntries entries;
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        const Prompt& prompt = prompts[i];
        auto line = ReadEntry(prompt.prompt, prompt.hidden);
        if (!line) {
            std::string expected;
            for (const Prompt& p : prompts) {
                expected += (expected.empty() ? "" : ", ") + std::string(p.label);
            }
            Complain("standard input ended before the " + std::string(prompt.label) +
                     " line; expected one line each: " + expected);
            return Stopped(kUsage);
        }
        auto text = EntryInCodePage(*line, prompt.field);
        Wipe(*line);
        if (!text) {
            if (atTerminal) {
                --i;
                continue;
            }
            return Stopped(kRefused);
        }
        entries.*prompt.target = std::move(*text);
        if (!atTerminal) {
            continue;
        }
        if (prompt.target == &UserEntries::again) {
            if (codepage::UCase(entries.password) != codepage::UCase(entries.again)) {
                Complain(kEntriesDiffer);
                i -= 2; // both passwords again
            }
        } else if (const auto broken = CheckSoFar(ask, entries, prompts, i + 1)) {
            Complain(codepage::ToUtf8(broken->message));
            --i;
        }
    }

    if (const auto broken = CheckEntries(ask, entries)) {
        Complain(codepage::ToUtf8(broken->message));
        return Stopped(kRefused);
    }
    // Both entries are upper-cased before they are compared, as in the dialog.
    Text first = codepage::UCase(entries.password);
    Text second = codepage::UCase(entries.again);
    const bool differ = first != second;
    Wipe(first);
    Wipe(second);
    if (differ) {
        Complain(kEntriesDiffer);
        return Stopped(kRefused);
    }
    return entries;
}

} // namespace tallowick::admin
