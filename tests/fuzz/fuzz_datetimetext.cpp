// Fuzz target: reading an arbitrary date-time text back; whatever reads as a date-time must
// write as a text without "|" that reads back as the same date-time to the second (the
// program writes whole seconds; a read text may carry a fraction, as "03:44,41" does).
#include "records/DateTimeText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tallowick::Text text(reinterpret_cast<const char*>(data), size);
    const auto moment = tallowick::ReadDateTimeText(text);
    if (!moment || !moment->isValid()) {
        return 0;
    }
    const int year = moment->date().year();
    if (year < 1 || year > 9999) {
        return 0;
    }
    QDateTime whole = *moment;
    whole.setTime(QTime(whole.time().hour(), whole.time().minute(), whole.time().second()));
    const tallowick::Text written = tallowick::DateTimeText(whole);
    if (written.find('|') != tallowick::Text::npos) {
        std::abort();
    }
    const auto again = tallowick::ReadDateTimeText(written);
    if (!again || *again != whole) {
        std::abort();
    }
    return 0;
}
