// What can group changes into one unit that lands whole or not at all.
#pragma once

#include "text/Outcome.h"

namespace tallowick {

class Transactional {
public:
    // Begins a unit that lands whole or not at all; on the user file it takes the write lock at
    // once, so a conflict with another writer shows here, not at the commit.
    virtual Status BeginTransaction() = 0;
    virtual Status CommitTransaction() = 0;
    virtual void RollbackTransaction() = 0;

protected:
    ~Transactional() = default;
};

} // namespace tallowick
