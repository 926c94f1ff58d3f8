// Message boxes and questions on the console.
#include "tools/ConsoleWindowing.h"

#include "text/CodePage.h"
#include "tools/ExitCode.h"
#include "tools/Printable.h"
#include "tools/Terminal.h"

#include <cstdlib>
#include <string>

namespace tallowick::admin {
namespace {

// The box's own line breaks stay line breaks; any other control character, as an ID or a name
// from the store may hold, is shown escaped.
std::string BoxText(const Text& text) {
    std::string out;
    Text line;
    for (const char c : text) {
        if (c == vbCr) {
            out += Printable(line) + "\n";
            line.clear();
        } else {
            line += c;
        }
    }
    return out + Printable(line);
}

// The legacy titles start with a blank (" Error No. 19"); on a console it only looks odd.
std::string Title(const Text& title) {
    const auto first = title.find_first_not_of(' ');
    return first == Text::npos ? std::string() : BoxText(title.substr(first));
}

} // namespace

MsgBoxAnswer ConsoleWindowing::MsgBox(const Text& prompt, MsgBoxStyle style, const Text& title) {
    const std::string line = Title(title) + ": " + BoxText(prompt);
    if (style.buttons() != vbYesNo.number()) {
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
        return vbOK;
    }
    if (answering_ == Answering::AlwaysYes) {
        return vbYes;
    }
    if (!StdinIsTerminal()) {
        std::fprintf(out_, "%s\nNo: standard input is not a terminal (--yes answers Yes).\n", line.c_str());
        return vbNo;
    }
    const std::string question = line + " [y/N] ";
    const auto answer = ReadEntry(question.c_str(), false);
    return answer && (*answer == "y" || *answer == "Y" || *answer == "yes" || *answer == "Yes") ? vbYes : vbNo;
}

// The tool meets an end only where the users cannot be used, whatever the program would say.
void ConsoleWindowing::End(EndStatus) {
    std::fflush(out_);
    std::exit(kStoreFailed);
}

} // namespace tallowick::admin
