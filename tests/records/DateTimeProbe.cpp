// A child process for the tests of date-time texts across workstations: it starts like the
// program, under the conventions its environment sets, and answers one line per request:
//   L          the conventions in force: the C library's LC_TIME, then Qt's locale name
//   W moment   the text written for an ISO 8601 moment
//   R text     the ISO 8601 moments the text reads as, earliest first; "none" for none
#include "records/DateTimeText.h"

#include <QCoreApplication>
#include <QLocale>

#include <clocale>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::string request = line.substr(0, 1);
        const std::string argument = line.size() > 2 ? line.substr(2) : std::string();
        if (request == "L") {
            std::cout << std::setlocale(LC_TIME, nullptr) << " " << QLocale().name().toStdString() << "\n";
        } else if (request == "W") {
            const QDateTime moment = QDateTime::fromString(QString::fromStdString(argument), Qt::ISODate);
            std::cout << tallowick::DateTimeText(moment) << "\n";
        } else if (request == "R") {
            const auto reading = tallowick::ReadDateTime(argument);
            std::string out;
            for (const QDateTime& moment : reading.readings) {
                out += (out.empty() ? "" : " ") + moment.toString(Qt::ISODate).toStdString();
            }
            std::cout << (out.empty() ? "none" : out) << "\n";
        } else {
            std::cout << "?\n";
        }
    }
    return 0;
}
