// libpq, loaded when a server store is first opened instead of at start-up: it brings in
// some twenty libraries (TLS, Kerberos, LDAP) that a program on a user file never uses.
#pragma once

#include "text/Outcome.h"

#include <libpq-fe.h>

namespace tallowick {

// The libpq functions the server store calls, resolved from the loaded library. The names
// are qualified so each member's type is the library's own declaration, not the member.
struct LibPq {
    decltype(&::PQconnectdbParams) PQconnectdbParams = nullptr;
    decltype(&::PQstatus) PQstatus = nullptr;
    decltype(&::PQfinish) PQfinish = nullptr;
    decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
    decltype(&::PQsendQuery) PQsendQuery = nullptr;
    decltype(&::PQsendPrepare) PQsendPrepare = nullptr;
    decltype(&::PQsendQueryPrepared) PQsendQueryPrepared = nullptr;
    decltype(&::PQgetResult) PQgetResult = nullptr;
    decltype(&::PQconsumeInput) PQconsumeInput = nullptr;
    decltype(&::PQisBusy) PQisBusy = nullptr;
    decltype(&::PQsocket) PQsocket = nullptr;
    decltype(&::PQenterPipelineMode) PQenterPipelineMode = nullptr;
    decltype(&::PQexitPipelineMode) PQexitPipelineMode = nullptr;
    decltype(&::PQpipelineSync) PQpipelineSync = nullptr;
    decltype(&::PQresultStatus) PQresultStatus = nullptr;
    decltype(&::PQresultErrorField) PQresultErrorField = nullptr;
    decltype(&::PQntuples) PQntuples = nullptr;
    decltype(&::PQgetvalue) PQgetvalue = nullptr;
    decltype(&::PQgetlength) PQgetlength = nullptr;
    decltype(&::PQgetisnull) PQgetisnull = nullptr;
    decltype(&::PQcmdTuples) PQcmdTuples = nullptr;
    decltype(&::PQclear) PQclear = nullptr;
    decltype(&::PQconninfoParse) PQconninfoParse = nullptr;
    decltype(&::PQconninfoFree) PQconninfoFree = nullptr;
    decltype(&::PQfreemem) PQfreemem = nullptr;
    decltype(&::PQbackendPID) PQbackendPID = nullptr;
    decltype(&::PQconninfo) PQconninfo = nullptr;
};

inline constexpr const char* kLibPqFileName = "libpq.so.5";

// libpq.so.5, loaded by the first caller from whichever thread and kept for the life of the
// process; a failure is kept as well, so every later opening reports the same reason.
const Outcome<LibPq>& TheLibPq();

// Loads the library of this file name and resolves every function, or says why it cannot.
// TheLibPq calls it once; a test can name a library that is missing or is not libpq.
Outcome<LibPq> LoadLibPq(const char* fileName);

} // namespace tallowick
