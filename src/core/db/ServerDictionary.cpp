/*
 * Stores and checks a dictionary generation number in a table of the database at the given URL;
 * marking replaces the stored value inside a transaction, and checking compares the largest stored
 * value with the requested one.
 */
#include "db/ServerDictionary.h"

#include "db/Database.h"

bool ServerDictionaryIsCurrent(const std::string& url, std::int32_t generation) {
    TDatabase db(url);
    if (!db.TableExists(kDictionaryGenerationTable)) return false;
    TStatement st = db.Prepare(std::string("SELECT max(Generation) FROM ") + kDictionaryGenerationTable);
    // An empty table gives a NULL max and returns false; a stored 5 satisfies a request for 4 or
    // 5.
    return st.Step() && !st.IsNull(0) && st.Int64(0) >= generation;
}

void MarkServerDictionary(const std::string& url, std::int32_t generation) {
    TDatabase db(url);
    TTransaction tx(db);
    if (!db.TableExists(kDictionaryGenerationTable))
        db.Execute(std::string("CREATE TABLE ") + kDictionaryGenerationTable + " (Generation INTEGER)");
    // Clearing first leaves only the new generation stored.
    db.Execute(std::string("DELETE FROM ") + kDictionaryGenerationTable);
    db.Prepare(std::string("INSERT INTO ") + kDictionaryGenerationTable + " (Generation) VALUES (:Generation)")
        .BindInt(":Generation", generation)
        .Execute();
    tx.Commit();
}
