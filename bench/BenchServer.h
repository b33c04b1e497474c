#pragma once
// The PostgreSQL server the benchmarks that copy to a server use, and addresses of
// databases on it.
#include <cstdlib>
#include <string>

namespace benchserver {

// OLMAR_BENCH_PG_URL, else the test cluster's OLMAR_TEST_PG_URL; empty when neither is set.
inline std::string ServerUrl() {
    for (const char* name : {"OLMAR_BENCH_PG_URL", "OLMAR_TEST_PG_URL"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return {};
}

// The address with its database name replaced: "postgresql://host/db?query".
inline std::string WithDatabase(const std::string& url, const std::string& name) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url + " dbname=" + name;
    const size_t slash = url.find('/', scheme + 3);
    const size_t query = url.find('?', scheme + 3);
    const size_t start = slash == std::string::npos ? (query == std::string::npos ? url.size() : query) : slash;
    const size_t end = query == std::string::npos ? url.size() : query;
    return url.substr(0, start) + "/" + name + url.substr(end);
}

}  // namespace benchserver
