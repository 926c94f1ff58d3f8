// The record-set steps tests take to put a user in or change one, on either store, each
// giving the first step's error so a test can tell a refused write from a lost one.
#pragma once

#include "store/RecordSet.h"

namespace tallowick::testing {

// AddNew, the three values and Update.
Status AddRecord(RecordSet& records, const Text& id, const Text& name, const Text& password);

// FindFirst of the ID, Edit, the one value and Update; an ID with no record is an error.
Status EditRecord(RecordSet& records, const Text& id, const Text& field, const Text& value);

} // namespace tallowick::testing
