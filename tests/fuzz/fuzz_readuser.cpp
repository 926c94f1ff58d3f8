// Fuzz target: ReadUser's splitting of an arbitrary deciphered Password field. One user file
// on a memory file system is made once; each input becomes the record's PasswordText through
// the record set, then both modes of ReadUser read it back and are held to the split steps.
#include "records/CryptText.h"
#include "records/UserRecords.h"
#include "store/SqliteStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using tallowick::Text;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Turns the boxes of ReadUser into a number that can be checked. A box that is not a critical
// "Read Error Occurred." one, or a call to End, aborts the run.
class CountingWindowing : public tallowick::Windowing {
public:
    tallowick::MsgBoxAnswer MsgBox(const Text& prompt, tallowick::MsgBoxStyle style, const Text& title) override {
        // rfind with position 0 matches at the start of the text alone, so the rest of the prompt
        // and title may vary.
        Require(style == tallowick::vbCritical && prompt.rfind("Read Error Occurred. ", 0) == 0 &&
                title.rfind(" Error No. ", 0) == 0);
        ++boxes;
        return tallowick::vbOK;
    }
    void Beep() override {}
    void SetMousePointer(tallowick::MousePointer pointer) override { lastPointer = pointer; }
    void End(tallowick::EndStatus) override { std::abort(); }
    void SendTab() override {}
    tallowick::TwipsSize ScreenSize() const override { return {}; }

    int boxes = 0;
    tallowick::MousePointer lastPointer = tallowick::vbDefault;
};

// The fields the split steps give, written plainly from the steps themselves: bars found by
// position, counts that must not be negative, the rest from what is left.
struct Split {
    // Left unset when the split step fails; the module's field must then keep its earlier value.
    // The same holds for lastChange.
    std::optional<Text> password;
    Text level;
    std::optional<Text> lastChange;
    Text expires;
    int failures = 0;
};

// Positions count from 1 and 0 means no bar, so in "AB|5" Bar(text, 1) is 3. from must be at least
// 1, or from - 1 wraps round.
size_t Bar(const Text& text, size_t from) {
    const auto at = from <= text.size() ? text.find('|', from - 1) : Text::npos;
    return at == Text::npos ? 0 : at + 1;
}

// With "AB|5|C|D", a is 3 and the password "AB"; b is 5 and the level "5"; then a is 5, b is 7,
// the last change "C" and the rest "D".
Split Reference(const Text& w) {
    Split split;
    size_t a = Bar(w, 1);
    if (a == 0) {
        ++split.failures;
    } else {
        split.password = w.substr(0, a - 1);
    }
    size_t b = Bar(w, a + 1);
    split.level = a + 1 <= w.size() ? w.substr(a, 1) : Text{};
    // A missing second bar makes a 0, so the next search starts again at the front: "AB|5" gives
    // last change "AB", expires "5" and no failure. With no bar at all, "AB" gives two failures,
    // level "A" and expires "AB".
    a = b;
    b = Bar(w, a + 1);
    if (b < a + 1) {
        ++split.failures;
    } else {
        split.lastChange = a + 1 <= w.size() ? w.substr(a, b - a - 1) : Text{};
    }
    split.expires = w.substr(b);
    return split;
}

struct Harness {
    CountingWindowing windowing;
    std::unique_ptr<tallowick::AccessModule> module;
};

// Built on the first input and kept for the whole process, so the inputs share one record that
// each overwrites.
Harness& Shared() {
    static Harness* harness = [] {
        auto* made = new Harness;
        // mkdtemp writes the final name into this array, which must therefore be writable; being
        // static, it is still there when the exit handler removes the folder.
        static char folder[] = "/dev/shm/tallowick-fuzz-XXXXXX";
        Require(mkdtemp(folder) != nullptr);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        made->module = std::make_unique<tallowick::AccessModule>(made->windowing, tallowick::Settings{}, folder);
        auto& module = *made->module;
        auto database = tallowick::CreateUserFile(module.UserFilePath());
        Require(database.ok());
        auto records = tallowick::CreateDynaset(database.value(), "Passwords");
        Require(records.ok());
        module.UserRecords = std::move(records).value();
        auto& set = *module.UserRecords;
        Require(set.AddNew() && set.SetValue("UserID", "FUZZ") && set.SetValue("UserName", "FUZZER") &&
                set.SetValue("Password", "") && set.Update());
        return made;
    }();
    return *harness;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The longest PasswordText the cipher can carry.
    if (size > 16382) {
        // 16,382 characters make 2 + 2 * 16,382 = 32,766 characters of cipher text, just under the
        // limit of 32,767.
        return 0;
    }
    Harness& harness = Shared();
    tallowick::AccessModule& module = *harness.module;
    const Text plain(reinterpret_cast<const char*>(data), size);
    // The fixed draw gives the same cipher text for the same input, so a failing input can be
    // replayed.
    auto cipher = tallowick::CryptTextWithDraw(tallowick::CryptMode::Encipher, module.settings.KeyPhrase, plain, 0.5);
    Require(cipher.ok());
    auto& set = *module.UserRecords;
    Require(set.FindFirst("FUZZ") && !set.NoMatch() && set.Edit() && set.SetValue("Password", cipher.value()) &&
            set.Update());
    // What ReadUser sees: codes 0 and 255 may come back changed.
    const Text working = tallowick::CryptText(tallowick::CryptMode::Decipher, module.settings.KeyPhrase, cipher.value()).value();
    const Split expected = Reference(working);

    // A marker rather than an empty text, so that a field left alone differs from one set to
    // empty.
    const Text before = "<before>";
    module.CurrentUserID = "fuzz";
    module.CurrentPassword = module.CurrentLevel = module.CurrentLastChange = module.CurrentExpires = before;
    harness.windowing.boxes = 0;
    const bool found = tallowick::ReadUser(module, true, module.CurrentUserID).found();
    Require(found == (expected.failures == 0));
    Require(harness.windowing.boxes == expected.failures);
    Require(harness.windowing.lastPointer == tallowick::vbDefault);
    Require(module.CurrentUserName == "FUZZER");
    Require(module.CurrentPassword == expected.password.value_or(before));
    Require(module.CurrentLevel == expected.level);
    Require(module.CurrentLastChange == expected.lastChange.value_or(before));
    Require(module.CurrentExpires == expected.expires);

    // Goes in as the user ID and comes back as the whole deciphered text, unsplit, so even a text
    // without bars shows no box here.
    Text info = "fuzz";
    harness.windowing.boxes = 0;
    Require(tallowick::ReadUser(module, false, info).found());
    Require(harness.windowing.boxes == 0 && info == working);
    return 0;
}
