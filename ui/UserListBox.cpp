// Filling and reading the user list box.
#include "ui/UserListBox.h"

#include "ui/QtText.h"

#include <QListWidget>

#include <algorithm>
#include <string>

namespace tallowick {
namespace {

void ReportReadError(Windowing& windowing, const Error& error) {
    windowing.MsgBox("Read Error Occurred. " + error.description, vbCritical,
                     " Error No. " + std::to_string(error.number));
}

Text AsText(const QByteArray& bytes) {
    return Text(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QByteArray AsBytes(const Text& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

Text UserListLine(const Text& userID, const Text& userName) {
    return userID + ", " + userName;
}

std::vector<UserLine> ReadEveryUserLine(AccessModule& module) {
    BusyPointer busy(module.platform);
    RecordSet& records = *module.UserRecords;
    std::vector<UserLine> lines;
    if (auto moved = records.MoveFirst(); !moved) {
        ReportReadError(module.platform, moved.error());
        return lines;
    }
    while (!records.Eof()) {
        auto id = records.Fields("UserID");
        if (!id) {
            ReportReadError(module.platform, id.error());
            break;
        }
        auto name = records.Fields("UserName");
        if (!name) {
            ReportReadError(module.platform, name.error());
            break;
        }
        lines.push_back({id.value(), UserListLine(id.value(), name.value())});
        if (auto moved = records.MoveNext(); !moved) {
            ReportReadError(module.platform, moved.error());
            break;
        }
    }
    return lines;
}

void FillUserList(QListWidget* list, std::vector<UserLine> lines) {
    struct Shown {
        QString text;
        Text userID;
    };
    std::vector<Shown> shown;
    shown.reserve(lines.size());
    for (auto& line : lines) {
        shown.push_back({ToQString(line.line), std::move(line.userID)});
    }
    // Text order regardless of letter case, as a sorted list box keeps it; equal texts keep a
    // fixed order so that the list looks the same at every opening.
    std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
        if (const int byText = a.text.compare(b.text, Qt::CaseInsensitive); byText != 0) {
            return byText < 0;
        }
        if (a.text != b.text) {
            return a.text < b.text;
        }
        return a.userID < b.userID;
    });

    QStringList texts;
    texts.reserve(static_cast<qsizetype>(shown.size()));
    for (const auto& line : shown) {
        texts.append(line.text);
    }
    list->clear();
    list->addItems(texts);
    for (int row = 0; row < list->count(); ++row) {
        list->item(row)->setData(Qt::UserRole, AsBytes(shown[static_cast<size_t>(row)].userID));
    }
}

std::optional<SelectedUserLine> SelectedLine(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    QListWidgetItem* item = selected.front();
    return SelectedUserLine{
        list->row(item), {AsText(item->data(Qt::UserRole).toByteArray()), FromQString(item->text()).value_or(Text{})}};
}

} // namespace tallowick
