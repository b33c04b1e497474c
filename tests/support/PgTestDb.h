#pragma once
// A fresh, empty database on the throw-away PostgreSQL cluster of the test run
// (scripts/pg-test-cluster exports its address as OLMAR_TEST_PG_URL); dropped again
// by the destructor. Without the variable Url() is empty and the test skips.
#include <string>

class TPgTestDatabase {
public:
    TPgTestDatabase();
    ~TPgTestDatabase();
    TPgTestDatabase(const TPgTestDatabase&) = delete;
    TPgTestDatabase& operator=(const TPgTestDatabase&) = delete;

    const std::string& Url() const { return url_; }
    static bool Available();
    static constexpr const char* kSkipText =
        "OLMAR_TEST_PG_URL не задан: проверка на PostgreSQL пропущена (scripts/test запускает тестовый кластер)";

private:
    std::string name_;
    std::string url_;
};

// Makes every database module of the process use `url` (empty: the local file)
// until the guard goes.
class TUseDatabaseUrl {
public:
    explicit TUseDatabaseUrl(const std::string& url);
    ~TUseDatabaseUrl();
    TUseDatabaseUrl(const TUseDatabaseUrl&) = delete;
    TUseDatabaseUrl& operator=(const TUseDatabaseUrl&) = delete;
};
