// Loading libpq on demand: dlopen once, dlsym for each function the server store calls.
#include "store/LibPq.h"

#include "store/PgStore.h"
#include "text/CodePage.h"

#include <dlfcn.h>

#include <string>

namespace tallowick {
namespace {

// The client could not reach the server at all, which is what a missing library amounts to.
constexpr const char* kUnableToConnect = "08001";

Error LoadError(const char* fileName) {
    const char* reason = dlerror();
    return Error{SqlStateNumber(kUnableToConnect),
                 std::string("The PostgreSQL client library ") + fileName + " could not be loaded: " +
                     codepage::FromUtf8Lossy(reason != nullptr ? reason : "no reason given")};
}

template <typename Function> bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

} // namespace

Outcome<LibPq> LoadLibPq(const char* fileName) {
    // Local, so its symbols never stand in for another library's.
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return LoadError(fileName);
    }
    LibPq pq;
// One name for both the symbol and the member, so the two cannot drift apart.
#define TALLOWICK_RESOLVE(name) Resolve(library, #name, pq.name)
    const bool resolved =
        TALLOWICK_RESOLVE(PQconnectdbParams) && TALLOWICK_RESOLVE(PQstatus) && TALLOWICK_RESOLVE(PQfinish) &&
        TALLOWICK_RESOLVE(PQerrorMessage) && TALLOWICK_RESOLVE(PQsendQuery) && TALLOWICK_RESOLVE(PQsendPrepare) &&
        TALLOWICK_RESOLVE(PQsendQueryPrepared) && TALLOWICK_RESOLVE(PQgetResult) && TALLOWICK_RESOLVE(PQconsumeInput) &&
        TALLOWICK_RESOLVE(PQisBusy) && TALLOWICK_RESOLVE(PQsocket) && TALLOWICK_RESOLVE(PQenterPipelineMode) &&
        TALLOWICK_RESOLVE(PQexitPipelineMode) && TALLOWICK_RESOLVE(PQpipelineSync) && TALLOWICK_RESOLVE(PQresultStatus) &&
        TALLOWICK_RESOLVE(PQresultErrorField) && TALLOWICK_RESOLVE(PQntuples) && TALLOWICK_RESOLVE(PQgetvalue) &&
        TALLOWICK_RESOLVE(PQgetlength) && TALLOWICK_RESOLVE(PQgetisnull) && TALLOWICK_RESOLVE(PQcmdTuples) &&
        TALLOWICK_RESOLVE(PQclear) && TALLOWICK_RESOLVE(PQconninfoParse) && TALLOWICK_RESOLVE(PQconninfoFree) &&
        TALLOWICK_RESOLVE(PQfreemem) && TALLOWICK_RESOLVE(PQbackendPID) && TALLOWICK_RESOLVE(PQconninfo);
#undef TALLOWICK_RESOLVE
    if (!resolved) {
        Error error = LoadError(fileName);
        dlclose(library);
        return error;
    }
    // Never closed: the functions stay in use until the process ends.
    return pq;
}

const Outcome<LibPq>& TheLibPq() {
    static const Outcome<LibPq> loaded = LoadLibPq(kLibPqFileName);
    return loaded;
}

} // namespace tallowick
