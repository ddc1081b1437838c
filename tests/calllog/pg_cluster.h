// SPDX-License-Identifier: Apache-2.0
// A scratch PostgreSQL cluster for one test (pg_cluster.sh): started in a
// folder of the test on a Unix socket only, stopped at the end of the test
// (and by the script's watchdog when the test dies). PG_CLUSTER_SCRIPT names
// the script.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <libpq-fe.h>

#include "call_log_writer.h"

namespace ivr::test {

inline constexpr int kPgSkipped = 77; // the script: no server programs installed

class PgCluster {
  public:
    explicit PgCluster(std::string dir) : dir_(std::move(dir)) {
        status_ = Script("start", std::to_string(::getpid()));
    }
    ~PgCluster() { Script("stop"); }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    int Status() const { return status_; }
    bool Pause() { return Script("pause") == 0; }
    bool Resume() { return Script("resume") == 0; }
    std::string Url() const { return "host=" + dir_ + " user=ivr dbname=postgres"; }

    // Runs `sql` as the test's own client; the first value of its result as
    // text, "" when there is none, "error: ..." when it fails.
    std::string Sql(const std::string& sql) const {
        const std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(Url().c_str()), &PQfinish);
        const std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(conn.get(), sql.c_str()), &PQclear);
        const ExecStatusType status = PQresultStatus(r.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            return std::string("error: ") + PQerrorMessage(conn.get());
        return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
    }

    // A writer's settings for server `server` of this cluster, with its
    // files in `folder` (ending in '/') and the shared refresh made quick.
    CallLogSettings Writer(const std::string& folder, const std::string& server) const {
        CallLogSettings s;
        s.databasePath = folder + server + ".db";
        s.messagesFolder = folder + "messages/";
        s.url = Url();
        s.serverId = server;
        s.sharedRefreshPeriod = std::chrono::milliseconds(50);
        return s;
    }

  private:
    int Script(const std::string& command, const std::string& extra = "") {
        const std::string line =
            std::string("bash '") + PG_CLUSTER_SCRIPT + "' " + command + " '" + dir_ + "' " + extra;
        const int rc = std::system(line.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    const std::string dir_;
    int status_ = -1;
};

} // namespace ivr::test
