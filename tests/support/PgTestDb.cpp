/*
 * Creates a uniquely named PostgreSQL database from the cluster address in OLMAR_TEST_PG_URL, and
 * gives tests the address of that database. The destructor drops it again.
 */
#include "support/PgTestDb.h"

#include "db/Database.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {
std::string BaseUrl() {
    const char* u = std::getenv("OLMAR_TEST_PG_URL");
    return u ? u : "";
}

// The base address with its database name replaced: "postgresql://host/db?query".
std::string WithDatabase(const std::string& url, const std::string& name) {
    const size_t scheme = url.find("://");
    // Without a scheme the address is taken as keyword form, and a dbname keyword is appended.
    if (scheme == std::string::npos) return url + " dbname=" + name;
    const size_t slash = url.find('/', scheme + 3);
    const size_t query = url.find('?', scheme + 3);
    const size_t start = slash == std::string::npos ? (query == std::string::npos ? url.size() : query) : slash;
    const size_t end = query == std::string::npos ? url.size() : query;
    return url.substr(0, start) + "/" + name + url.substr(end);
}

std::atomic<int> counter{0};
}  // namespace

bool TPgTestDatabase::Available() { return !BaseUrl().empty(); }

TPgTestDatabase::TPgTestDatabase() {
    const std::string base = BaseUrl();
    if (base.empty()) return;
    // The process id and the counter keep names apart across parallel test processes and across
    // several instances in one process.
    name_ = "olmar_t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    TDatabase admin(base);
    // Drops a leftover database that an earlier process with the same pid may have left.
    admin.Execute("DROP DATABASE IF EXISTS " + name_);
    admin.Execute("CREATE DATABASE " + name_);
    url_ = WithDatabase(base, name_);
}

TPgTestDatabase::~TPgTestDatabase() {
    if (name_.empty()) return;
    try {
        TDatabase admin(BaseUrl());
        // WITH (FORCE) drops the database even while connections to it are still open. Failures
        // are swallowed, because a destructor must not throw.
        admin.Execute("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (...) {
        // The cluster goes with the run anyway.
    }
}

TUseDatabaseUrl::TUseDatabaseUrl(const std::string& url) { SetDatabaseUrl(url); }
// Resets to the empty address, not to whatever was set before the guard.
TUseDatabaseUrl::~TUseDatabaseUrl() { SetDatabaseUrl({}); }
