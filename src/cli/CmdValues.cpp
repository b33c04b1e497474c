// values: the stored values of a meter, one per line.
#include "Cli.h"
#include "CliSessions.h"
#include "Tsv.h"

#include "admin/User.h"
#include "db/DataBaseModule.h"
#include "db/DictionaryQueries.h"
#include "model/CounterParam.h"
#include "sessions/Sessions.h"
#include "shell/ActionGates.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>


namespace {
using namespace cli;

// Reads every stored row of the meter's value table, ordered by parameter, index and time. Unless
// --all-days is given, it keeps only the last row of each parameter and index. Password parameters
// are dropped for users who may not change the meter. Each value is decoded through a
// TCounterParam built once per parameter from its Params row.
int Run(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acStat); rc != kOk) return rc;
    std::optional<TCounterStat> counter;
    if (int rc = sessions::SelectMeter(ctx, counter); rc != kOk) return rc;
    std::optional<std::int32_t> only;
    if (auto p = TakeOption(ctx.Args, "--param")) {
        std::int64_t v = 0;
        // Nine digits at most keep v inside int32: "0042" gives 42, while "" and "-1" are refused.
        bool ok = !p->empty() && p->size() <= 9;
        for (char c : *p) {
            if (c < '0' || c > '9') ok = false;
            else v = v * 10 + (c - '0');
        }
        if (!ok) return Fail(kUsage, "--param: нужен номер параметра");
        only = static_cast<std::int32_t>(v);
    }
    const bool allDays = TakeFlag(ctx.Args, "--all-days");
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    TDatabase& db = DataBaseModule->Db();
    EnsureParamTypes(db);
    const std::string table = ValueTableName(counter->CounterID);
    if (!db.TableExists(table)) return Fail(kFailed, "Нет таблицы значений счетчика " + table);
    TStatement q = db.Prepare("SELECT ParamID, ParamIndex, ChangeDateTime, DataValue FROM " + QuoteIdentifier(table) +
                              " WHERE (:All = 1) OR (ParamID = :ParamID) ORDER BY ParamID, ParamIndex, ChangeDateTime");
    // With no --param, :All is 1 and every row matches; with --param 7, :All is 0 and only ParamID
    // 7 matches, so one statement serves both cases.
    q.BindInt(":All", only ? 0 : 1).BindInt(":ParamID", only.value_or(0));
    TStatement def = db.Prepare("SELECT * FROM Params WHERE ParamID = :ParamID");
    // A meter's passwords are shown only to those who may change the meter.
    std::vector<std::int32_t> hidden;
    // With no user logged in, the password parameters are hidden as well.
    if (!User || !MayWriteMeter(User->GateUser())) hidden = PasswordParamIDs(db, counter->CounterID);
    bool anyHidden = false;
    std::map<std::int32_t, std::unique_ptr<TCounterParam>> params;
    struct Row { std::int32_t Id; std::int64_t Index; std::string Day; TBlob Value; };
    std::vector<Row> rows;
    while (q.Step()) rows.push_back({q.Int(0), q.Int64(1), q.Text(2), q.Blob(3)});
    std::cout << "ParamID\tParamIndex\tChangeDateTime\tValue\tText\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // Without --all-days only the newest day of each parameter and index.
        if (!allDays && i + 1 < rows.size() && rows[i + 1].Id == r.Id && rows[i + 1].Index == r.Index) continue;
        if (std::find(hidden.begin(), hidden.end(), r.Id) != hidden.end()) {
            anyHidden = true;
            continue;
        }
        // One TCounterParam is cached per ParamID, so Params is queried once per parameter; def is
        // reset before each rebind. With no Params row, the object keeps only its id.
        auto& p = params[r.Id];
        if (!p) {
            p = std::make_unique<TCounterParam>(r.Id);
            def.Reset();
            def.BindInt(":ParamID", r.Id);
            if (def.Step()) p->LoadFromParamRow(ReadParamRow(def));
        }
        // An index outside 0..65535 leaves the previous ParamIndex in place, but the raw r.Index
        // is still printed.
        if (r.Index >= 0 && r.Index <= 0xFFFF) p->ParamIndex = static_cast<std::uint16_t>(r.Index);
        // The object is reused for every row of its parameter, so the previous value is cleared
        // before the new one is loaded.
        p->Value.clear();
        p->LoadValueFromField(r.Value);
        // Both text fields pass through TsvField, so a tab or line end in meter data cannot split
        // the row.
        std::cout << r.Id << "\t" << r.Index << "\t" << r.Day << "\t" << TsvField(p->Value) << "\t"
                  << TsvField(p->GetDisplayText()) << "\n";
    }
    // The notice goes to stderr, so stdout holds only the header and the rows.
    if (anyHidden)
        std::cerr << "Пароли счетчика не показаны: нужно право «" << RightName(Right::WriteMeterParams) << "»\n";
    return kOk;
}
}  // namespace

OLMAR_CLI_COMMAND({"values", "сохраненные значения счетчика",
                   "olmar-cli --user ИМЯ --password ПАРОЛЬ values --meter ID [--param ID] [--all-days]\n"
                   "  По строке на каждое сохраненное значение после строки заголовка, через табуляцию:\n"
                   "  ParamID, ParamIndex, ChangeDateTime, Value (текст), Text (как показывается);\n"
                   "  последний день каждого параметра и индекса, а с --all-days — все хранимые дни.",
                   false, true, Run, {},
                   {{Variant{{},
                              {MeterOption(), {"--param", form::Integer(0, 999999999, "--param: нужен номер параметра")},
                               {"--all-days", {}, true}}}}}});
