// The boxes of the user-record procedures, made from their answers: one function for each,
// called where the procedure shows them. A caller that ran the steps elsewhere (another
// process, another thread) shows the same boxes from the same answer.
#pragma once

#include "records/UserRecords.h"

namespace tallowick {

// One read-error box for each failing step, in their order; no beep.
void ShowReadUserBoxes(Windowing& windowing, const ReadAnswer& answer);

// "Updates were successfull." when stored; a beep and the box saying that userID no longer
// exists; a beep and the write-error box when failed.
void ShowWriteUserBoxes(Windowing& windowing, const WriteAnswer& answer, const Text& userID);

// "Delete was successfull." when deleted; nothing when no record had the ID; a beep and the
// delete-error box when failed.
void ShowDeleteUserBoxes(Windowing& windowing, const DeleteAnswer& answer);

// The critical box of a failed read: "Read Error Occurred. " and the description, titled
// " Error No. " and the number; no beep. The dialogs that read the record set use it too.
void ShowReadError(Windowing& windowing, const Error& error);

} // namespace tallowick
