// The table of backends: a store URL finds the backend of its scheme, and
// one of no backend is refused naming every form the table knows, with
// any password it carries masked.
#include "stores/backends.h"
#include "stores/postgres/postgres.h"
#include "stores/sqlite/sqlite.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StoreBackends, EachUrlFindsTheBackendOfItsScheme) {
    struct Case {
        const char* url;
        const stores::Backend* backend;  // null: none
    };
    const Case cases[] = {
        {"sqlite:/var/lib/velmsrv/records.db", &stores::kSqliteBackend},
        {"sqlite:records.db", &stores::kSqliteBackend},
        {"sqlite:", nullptr},
        {"postgresql://velm@db1/records", &stores::kPostgresBackend},
        {"postgres://db1/records", &stores::kPostgresBackend},
        {"postgresq://db1/records", nullptr},
        {"mysql://clerk:S3cretPw@db1/records", nullptr},
        {"/var/lib/velmsrv/records.db", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(stores::FindBackend(c.url, error), c.backend) << c.url;
        if (c.backend) continue;
        EXPECT_NE(error.find("is neither sqlite:PATH nor postgresql://..."), std::string::npos)
            << error;
        EXPECT_EQ(error.find("S3cretPw"), std::string::npos) << error;
    }
}

TEST(StoreBackends, EveryBackendOfTheTableTakesOnlyItsOwnUrls) {
    const char* urls[] = {"sqlite:/a/records.db", "postgresql://db1/records"};
    for (const stores::Backend* b : stores::Backends()) {
        int taken = 0;
        for (const char* url : urls) taken += b->takes(url);
        EXPECT_EQ(taken, 1) << b->label;
        EXPECT_TRUE(b->backup || b->noBackup) << b->label << " says how to copy its stores";
    }
}

TEST(StoreBackends, NamesAndPasswordsComeFromTheBackendOfTheUrl) {
    struct Case {
        const char* url;
        const char* name;
        bool password;
    };
    const Case cases[] = {
        {"sqlite:/var/lib/velmsrv/records.db", "sqlite:/var/lib/velmsrv/records.db", false},
        {"postgresql://velm:S3cretPw@db1:5433/records", "database \"records\" on server db1:5433",
         true},
        {"postgresql://velm@db1/records", "database \"records\" on server db1", false},
        {"postgresq://velm:S3cretPw@db1/records", "postgresq://velm:***@db1/records", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stores::StoreName(c.url), c.name) << c.url;
        EXPECT_EQ(stores::UrlCarriesPassword(c.url), c.password) << c.url;
    }
}

}  // namespace
