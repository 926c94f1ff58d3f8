// libpq is loaded when a server store is first used, never by opening a user file; a library
// that cannot be loaded is an error value that names it and says why.
#include "StoreTestKit.h"
#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include "store/LibPq.h"
#include "store/PgStore.h"
#include "store/RecordSet.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <optional>
#include <ostream>
#include <string>

namespace tallowick::testing {
namespace {

bool LibPqLoaded() {
    void* library = dlopen(kLibPqFileName, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) {
        dlclose(library);
    }
    return library != nullptr;
}

// One test, in this order: once loaded, libpq stays in the process.
TEST(LibPqLoading, AUserFileLeavesItUnloadedUntilTheServerStoreIsUsed) {
    static bool loadedByThisTest = false;
    if (loadedByThisTest) {
        GTEST_SKIP() << "libpq stays loaded from an earlier run of this test in this process";
    }
    ASSERT_FALSE(LibPqLoaded()) << "loaded before anything was opened, so the program links it";
    TempFolder folder;
    const auto file = folder / "password.mdb";
    WriteUserFile(file, {{"ADMIN", "SYSTEM ADMINISTRATOR", ValidPasswordText("SECRET", "ADMIN")}});
    {
        auto records = OpenRecordSet(file);
        ASSERT_TRUE(records);
        ASSERT_TRUE(records->FindFirst("admin"));
        ASSERT_FALSE(records->NoMatch());
        auto name = records->Fields("UserName");
        ASSERT_TRUE(name);
        EXPECT_EQ(name.value(), "SYSTEM ADMINISTRATOR");
        ASSERT_TRUE(records->MoveFirst());
        EXPECT_FALSE(LibPqLoaded());
    }
    EXPECT_FALSE(LibPqLoaded());

    // The settings' check for a password is no use of the server store.
    EXPECT_TRUE(ConnectionInfoHasPassword("host=/nonexistent dbname=users password=secret"));
    EXPECT_FALSE(LibPqLoaded());

    // The first use of the server store loads it, so the checks above can see it.
    loadedByThisTest = true;
    EXPECT_FALSE(OpenPgDynaset("host=/nonexistent dbname=users connect_timeout=1").ok());
    EXPECT_TRUE(LibPqLoaded());
}

// The check reads connection strings without libpq; libpq's own parser is the reference.
// After the loading test, which needs the library unloaded when it begins.
TEST(LibPqLoading, APasswordIsFoundWhereLibPqFindsOne) {
    const auto& loaded = TheLibPq();
    ASSERT_TRUE(loaded.ok()) << loaded.error().description;
    const LibPq& pq = loaded.value();
    const auto libPqFindsPassword = [&](const char* info) -> std::optional<bool> {
        char* error = nullptr;
        PQconninfoOption* options = pq.PQconninfoParse(info, &error);
        if (options == nullptr) {
            pq.PQfreemem(error);
            return std::nullopt;
        }
        bool found = false;
        for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
            found = found ||
                    (std::string(option->keyword) == "password" && option->val != nullptr && option->val[0] != '\0');
        }
        pq.PQconninfoFree(options);
        return found;
    };
    const char* cases[] = {
        "service=tallowick",
        "host=/run/postgresql dbname=users",
        "host=db password=secret",
        "password = secret host=db",
        "host=db password='two words'",
        "host=db password='it\\'s'",
        "host=db password=",
        "host=db password=''",
        "host=db dbname='password=secret'",
        "host=db application_name=password",
        "postgresql://db.example/users",
        "postgresql://clerk@db.example/users",
        "postgresql://clerk:secret@db.example/users",
        "postgres://clerk:secret@db.example",
        "postgresql://clerk:@db.example/users",
        "postgresql://db.example/users?password=secret",
        "postgresql://db.example/users?sslmode=require&password=secret",
        "postgresql://db.example/users?pass%77ord=secret",
        "postgresql://db.example/users?application_name=password",
        "postgresql:///users?host=/run/postgresql",
    };
    for (const char* info : cases) {
        SCOPED_TRACE(info);
        const auto reference = libPqFindsPassword(info);
        ASSERT_TRUE(reference.has_value()) << "libpq does not take this string";
        EXPECT_EQ(ConnectionInfoHasPassword(info), *reference);
    }
}

struct UnloadableCase {
    const char* name;
    const char* fileName;
    // Part of the dynamic loader's reason that the description must carry.
    const char* reason;
};

void PrintTo(const UnloadableCase& unloadable, std::ostream* out) {
    *out << unloadable.name;
}

const UnloadableCase kUnloadable[] = {
    {"Missing", "libpq.so.no-such-version", "libpq.so.no-such-version: cannot open shared object file"},
    {"NotLibPq", "libsqlite3.so.0", "undefined symbol: PQconnectdb"},
};

class UnloadableLibrary : public ::testing::TestWithParam<UnloadableCase> {};

TEST_P(UnloadableLibrary, IsAnErrorThatNamesTheLibraryAndTheReason) {
    const auto& unloadable = GetParam();
    const auto loaded = LoadLibPq(unloadable.fileName);
    ASSERT_FALSE(loaded.ok());
    const std::string prefix =
        std::string("The PostgreSQL client library ") + unloadable.fileName + " could not be loaded: ";
    EXPECT_EQ(loaded.error().description.rfind(prefix, 0), 0u) << loaded.error().description;
    EXPECT_NE(loaded.error().description.find(unloadable.reason), std::string::npos) << loaded.error().description;
    EXPECT_EQ(loaded.error().number, SqlStateNumber("08001"));
}

INSTANTIATE_TEST_SUITE_P(Libraries, UnloadableLibrary, ::testing::ValuesIn(kUnloadable),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tallowick::testing
