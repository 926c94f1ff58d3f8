// Core dumps off and secure wipes.
#include "text/SecretMemory.h"

#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace tallowick {

void DisableCoreDumps() {
    // Not dumpable also keeps other processes of the same user from reading this one's memory
    // through ptrace or /proc; a core size of 0 covers a later exec of a set-ID helper.
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const struct rlimit none { 0, 0 };
    (void)setrlimit(RLIMIT_CORE, &none);
}

void Wipe(std::string& secret) {
    // The whole buffer: a text shortened earlier keeps its old characters beyond its size.
    secret.resize(secret.capacity());
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

} // namespace tallowick
