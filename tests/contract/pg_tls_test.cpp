// A server reached over TCP: the store checks its certificate and the name in it unless the
// office's string says otherwise, and check warns of a TCP host below verify-full. A server of
// the test's own with TLS on, its certificate from an authority of its own made by openssl.
#include "../tools/AdminRunner.h"
#include "PgTestServer.h"
#include "store/PgStore.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tallowick::testing {
namespace {

class Tls : public ::testing::Test {
protected:
    void SetUp() override {
        if (PrivateServer().empty()) {
            GTEST_SKIP() << "no private PostgreSQL server was started";
        }
        server_ = std::make_unique<OwnServer>("tls", "start-tls");
        ASSERT_TRUE(server_->started());
        std::ifstream in(server_->dir() + "/tcp-conninfo");
        std::getline(in, tcp_);
        ASSERT_FALSE(tcp_.empty());
        port_ = tcp_.substr(tcp_.find("port=") + 5, tcp_.find(' ', tcp_.find("port=")) - tcp_.find("port=") - 5);
        ASSERT_TRUE(CreatePgUserTable(server_->Connection()).ok());
    }
    std::string Authority(const char* file) const { return " sslrootcert=" + server_->dir() + "/" + file; }

    std::unique_ptr<OwnServer> server_;
    std::string tcp_;
    std::string port_;
};

TEST_F(Tls, ATcpHostMustShowACertificateFromTheOfficesAuthorityForItsName) {
    const struct {
        const char* name;
        std::string connection;
        std::string refusal; // found in the error; empty where the store opens
    } cases[] = {
        {"no authority to check the certificate with", tcp_, "root certificate file"},
        {"the server's authority", tcp_ + Authority("ca.crt"), ""},
        {"another authority", tcp_ + Authority("other-ca.crt"), "certificate verify failed"},
        {"a name the certificate does not hold",
         "host=localhost hostaddr=127.0.0.1 port=" + port_ + " user=tallowick dbname=postgres" + Authority("ca.crt"),
         "does not match host name \"localhost\""},
        {"the office's own sslmode, which checks no name",
         "host=localhost hostaddr=127.0.0.1 port=" + port_ + " user=tallowick dbname=postgres sslmode=verify-ca" +
             Authority("ca.crt"),
         ""},
        {"the office's own sslmode, which checks nothing", tcp_ + " sslmode=disable", ""},
        {"a URI with the server's authority",
         "postgresql://tallowick@127.0.0.1:" + port_ + "/postgres?sslrootcert=" + server_->dir() + "/ca.crt", ""},
        {"a URI with another authority",
         "postgresql://tallowick@127.0.0.1:" + port_ + "/postgres?sslrootcert=" + server_->dir() + "/other-ca.crt",
         "certificate verify failed"},
        {"the socket, where no certificate is asked for", server_->Connection(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = OpenPgDynaset(c.connection);
        if (c.refusal.empty()) {
            EXPECT_TRUE(opened.ok()) << opened.error().description;
        } else {
            ASSERT_FALSE(opened.ok());
            EXPECT_NE(opened.error().description.find(c.refusal), std::string::npos) << opened.error().description;
        }
    }
}

TEST_F(Tls, CheckWarnsOfATcpHostBelowVerifyFull) {
    const std::string warning = "warning: server 127.0.0.1:" + port_ + " is reached over TCP with sslmode=";
    const std::string below = ", below verify-full: nothing proves that it is the office's server\n";
    const struct {
        const char* name;
        std::string connection;
        std::string out;
    } cases[] = {
        {"verify-full, by default", tcp_ + Authority("ca.crt"), "0 records, no problems\n"},
        {"disable", tcp_ + " sslmode=disable", warning + "disable" + below + "0 records, no problems\n"},
        {"require", tcp_ + " sslmode=require", warning + "require" + below + "0 records, no problems\n"},
        {"verify-ca", tcp_ + " sslmode=verify-ca" + Authority("ca.crt"),
         warning + "verify-ca" + below + "0 records, no problems\n"},
        {"the socket", server_->Connection(), "0 records, no problems\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = RunAdmin({"check", "--store=postgresql:" + c.connection});
        EXPECT_EQ(check.exitCode, 0) << check.err;
        EXPECT_EQ(check.out, c.out);
    }
}

} // namespace
} // namespace tallowick::testing
