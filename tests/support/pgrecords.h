// A private PostgreSQL cluster whose database "records" holds the record
// tables, made by velmsrv store init as pelmic_owner and granted to the
// serving role pelmic_serve: what a velmsrv on a cluster that the test
// stops, starts or crashes serves.
#ifndef TESTS_SUPPORT_PGRECORDS_H
#define TESTS_SUPPORT_PGRECORDS_H

#include "tests/support/pgtest.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <string>

namespace pgtest {

// False, with the reason in error, when the cluster or its tables cannot be
// made.
inline bool MakeRecordsCluster(Cluster& cluster, std::string& error) {
    if (!cluster.MakePrivate(testenv::MakeTempDir("pelmic-pgrecords") + "/state", error))
        return false;
    if (!cluster.Exec("postgres", "pelmic_admin", "CREATE DATABASE records OWNER pelmic_owner",
                      error))
        return false;
    return testsrv::RunVelmsrv({"store", "init", "--store", cluster.Uri("records", "pelmic_owner"),
                                "--grant", "pelmic_serve"},
                               "", error) == 0;
}

}  // namespace pgtest

#endif
