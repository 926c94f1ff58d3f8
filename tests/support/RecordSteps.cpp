// Adding and changing a user through the record set, as the tests do.
#include "support/RecordSteps.h"

namespace tallowick::testing {

// Each step runs only while the status is good. If setting UserName fails, Password and Update are
// skipped and that error is returned.
Status AddRecord(RecordSet& records, const Text& id, const Text& name, const Text& password) {
    Status status = records.AddNew();
    status = status ? records.SetValue("UserID", id) : status;
    status = status ? records.SetValue("UserName", name) : status;
    status = status ? records.SetValue("Password", password) : status;
    return status ? records.Update() : status;
}

Status EditRecord(RecordSet& records, const Text& id, const Text& field, const Text& value) {
    if (auto found = records.FindFirst(id); !found) {
        return found;
    }
    // A search that finds nothing is not an error of FindFirst, so it is checked apart, before
    // Edit could touch another record.
    if (records.NoMatch()) {
        return Error{-1, "no " + id};
    }
    Status status = records.Edit();
    status = status ? records.SetValue(field, value) : status;
    return status ? records.Update() : status;
}

} // namespace tallowick::testing
