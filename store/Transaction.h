// The one transaction guard, over anything that can group changes into one unit: the user
// file's connection (for schema changes, and for work that must include the record set's
// own opening) or a record set on either store.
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

// Rolls back unless Commit succeeded.
class TransactionGuard {
public:
    explicit TransactionGuard(Transactional& store) : store_(store) {}
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;
    ~TransactionGuard() {
        if (open_) {
            store_.RollbackTransaction();
        }
    }

    Status Begin() {
        auto status = store_.BeginTransaction();
        open_ = status.ok();
        return status;
    }
    Status Commit() {
        auto status = store_.CommitTransaction();
        open_ = open_ && !status.ok();
        return status;
    }

private:
    Transactional& store_;
    bool open_ = false;
};

} // namespace tallowick
