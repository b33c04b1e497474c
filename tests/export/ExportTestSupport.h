#pragma once
// Helpers of the export tests: a database with meters and stored values, and the
// check that a written workbook opens in LibreOffice where it is installed.
#include "db/DataBaseModule.h"
#include "export/Workbook.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace exporttest {

inline TBlob FloatBlob(double v) {
    TBlob b(8);
    std::memcpy(b.data(), &v, 8);  // little-endian hosts only, as the stored form
    return b;
}

inline TBlob IntBlob(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// A program database in a temporary home with value tables for meters on demand.
class Database {
public:
    Database() : module(std::make_unique<TDataBaseModule>(home.Dir() + "Database")) {
        if (!module->CheckTables()) throw std::runtime_error("check failed");
    }
    TDatabase& Db() { return module->Db(); }
    void Meter(int id) { module->CreateValueTable(id); }
    // One stored value; `day` as 'YYYY-MM-DD'.
    void Put(int counter, int param, int index, const std::string& day, const TBlob& data) {
        Db().Prepare("INSERT OR REPLACE INTO " + ValueTableName(counter) +
                     " (ParamID, ParamIndex, ChangeDateTime, DataValue) VALUES (:P, :I, :D, :V)")
            .BindInt(":P", param)
            .BindInt(":I", index)
            .BindText(":D", day)
            .BindBlob(":V", data)
            .Execute();
    }
    TempHome home;
    std::unique_ptr<TDataBaseModule> module;
};

// Converts the workbook with LibreOffice when it is installed; the conversion must
// succeed and produce a file. Without LibreOffice the step is skipped, saying so.
inline void ExpectOfficeOpens(const std::string& path) {
    if (std::system("command -v libreoffice >/dev/null 2>&1") != 0) {
        static bool said = false;
        if (!said) std::cerr << "libreoffice is not installed: the conversion check of written workbooks is skipped\n";
        said = true;
        return;
    }
    TempHome out;
    const std::string cmd = "HOME=" + out.Dir() + " libreoffice --headless --convert-to csv --outdir '" + out.Dir() +
                            "' '" + path + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << path;
    const std::string csv = out.File(std::filesystem::path(path).stem().string() + ".csv");
    EXPECT_TRUE(std::filesystem::exists(csv)) << "LibreOffice did not convert " << path;
}

inline std::string Text(const TWorkbookCell& c) { return std::holds_alternative<std::string>(c) ? std::get<std::string>(c) : "<not text>"; }
inline double Number(const TWorkbookCell& c) { return std::holds_alternative<double>(c) ? std::get<double>(c) : -1e300; }

}  // namespace exporttest
