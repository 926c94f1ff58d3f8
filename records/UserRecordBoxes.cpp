// The boxes of ReadUser, WriteUser and DeleteUser, from their answers.
#include "records/UserRecordBoxes.h"

#include <string>

namespace tallowick {
namespace {

// The title starts with a space, and the number is written in plain decimal: error 3001 gives "
// Error No. 3001".
Text ErrorTitle(const Error& error) {
    return " Error No. " + std::to_string(error.number);
}

// Shared by the failed write and the failed delete. The description is joined straight onto
// `what`, so `what` must bring its own closing space.
void ShowStop(Windowing& windowing, const char* what, const Error& error) {
    windowing.Beep();
    windowing.MsgBox(what + error.description, vbCritical, ErrorTitle(error));
}

} // namespace

void ShowReadError(Windowing& windowing, const Error& error) {
    windowing.MsgBox("Read Error Occurred. " + error.description, vbCritical, ErrorTitle(error));
}

// Goes by the errors alone and not by `met`: a lookup that met NoSuchID or EmptyTable without a
// failing step shows nothing here, while two failing steps give two boxes.
void ShowReadUserBoxes(Windowing& windowing, const ReadAnswer& answer) {
    for (const Error& error : answer.errors) {
        ShowReadError(windowing, error);
    }
}

void ShowWriteUserBoxes(Windowing& windowing, const WriteAnswer& answer, const Text& userID) {
    switch (answer.met) {
    case WriteCase::Stored:
        windowing.MsgBox("Updates were successfull.", vbInformation, "Update OK");
        return;
    case WriteCase::NoLongerExists:
        // Saying nothing would look like success.
        windowing.Beep();
        windowing.MsgBox("User " + userID + " no longer exists. Nothing was written.", vbExclamation, "User Not Found");
        return;
    case WriteCase::Failed:
        // The error is filled in only for this case, so it must not be read in the other two.
        ShowStop(windowing, "Write Error Occurred. ", answer.error);
        return;
    }
}

void ShowDeleteUserBoxes(Windowing& windowing, const DeleteAnswer& answer) {
    switch (answer.met) {
    case DeleteCase::Deleted:
        windowing.MsgBox("Delete was successfull.", vbInformation, "Delete OK");
        return;
    case DeleteCase::NoLongerExists:
        return;
    case DeleteCase::Failed:
        ShowStop(windowing, "Delete Error Occurred. ", answer.error);
        return;
    }
}

} // namespace tallowick
