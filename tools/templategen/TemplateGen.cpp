// Makes the parametrization protocol templates that ship with the program
// (templates/*.xlsx): one per meter model with a protocol, in both tarification
// variants. Run once when a template changes; the files are then edited and kept in
// the repository like any document. Usage: olmar-templategen FOLDER
#include "export/Protocol.h"
#include "export/Workbook.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

// One meter model: Group, together with the tarification variant, picks the template's file name,
// and SixQuantities picks the layout of the readings table.
struct Model {
    char Group;
    const char* Title;  // the model as the customer knows it
    bool SixQuantities; // six energies in rows, tariffs in columns
};

// Writes to sheet 1, the sheet every cell of a template goes on, and applies the workbook's bold
// style.
void Bold(TWorkbook& b, int row, int col, const std::string& text) {
    b.SetText(1, row, col, text);
    b.SetCellStyle(1, row, col, TWorkbook::kBoldStyle);
}

// Builds one template: header rows 2 to 13, a tariff schedule in rows 15 to 22 whose text depends
// on heating, a readings table from row 43, and signature lines at 60 and 62. It then saves it
// under the path for the group and variant (1 for heating, 0 for ordinary) and prints that path.
void Make(const Model& m, bool heating, const std::string& folder) {
    TWorkbook b = TWorkbook::Create("Протокол");
    // Widths for columns 1 to 5; the title rows merge across the same five columns.
    const double widths[] = {34, 18, 18, 18, 18};
    for (int c = 1; c <= 5; ++c) b.SetColumnWidth(1, c, widths[c - 1]);
    Bold(b, 2, 1, "Энергоснабжающая организация");
    b.MergeCells(1, 2, 1, 2, 5);
    Bold(b, 4, 1, "Протокол параметризации счетчика электрической энергии");
    b.MergeCells(1, 4, 1, 4, 5);
    Bold(b, 7, 1, "ПРОТОКОЛ № ");
    b.MergeCells(1, 7, 1, 7, 5);
    b.SetText(1, 10, 1, std::string("Тип: ") + m.Title);
    b.MergeCells(1, 10, 1, 10, 5);
    b.SetText(1, 11, 1, "Заводской номер:");
    b.SetText(1, 12, 1, "Дата выпуска:");
    b.SetText(1, 13, 1, "Дата поверки:");
    Bold(b, 15, 1, "Параметры тарификации");
    b.SetText(1, 16, 1, heating ? "Вариант: тарификация на обогрев" : "Вариант: обычная тарификация");
    if (heating) {
        b.SetText(1, 17, 1, "Тариф 1 (день): 07:00 - 23:00");
        b.SetText(1, 18, 1, "Тариф 2 (ночь): 23:00 - 07:00");
        b.SetText(1, 19, 1, "Тариф 3 (обогрев): по сигналу обогрева");
    } else {
        b.SetText(1, 17, 1, "Тариф 1 (пик): 08:00 - 11:00, 17:00 - 21:00");
        b.SetText(1, 18, 1, "Тариф 2 (полупик): 07:00 - 08:00, 11:00 - 17:00, 21:00 - 23:00");
        b.SetText(1, 19, 1, "Тариф 3 (ночь): 23:00 - 07:00");
    }
    b.SetText(1, 21, 1, "Часы счетчика установлены по местному времени.");
    b.SetText(1, 22, 1, "Пароли записи заменены, пломбы установлены.");
    Bold(b, 43, 1, "Показания на момент параметризации, кВт·ч");
    // With six quantities, the tariff headings go in columns 2 to 5 of row 43 and the energy names
    // in rows 44 to 49. Otherwise the tariffs themselves are rows 44 to 47.
    if (m.SixQuantities) {
        const char* heads[] = {"Тариф 1", "Тариф 2", "Тариф 3", "Сумма"};
        for (int c = 0; c < 4; ++c) Bold(b, 43, 2 + c, heads[c]);
        const char* rows[] = {"Активная, прием", "Активная, отдача", "Реактивная, квадрант I",
                              "Реактивная, квадрант II", "Реактивная, квадрант III", "Реактивная, квадрант IV"};
        for (int r = 0; r < 6; ++r) b.SetText(1, 44 + r, 1, rows[r]);
    } else {
        const char* rows[] = {"Тариф 1", "Тариф 2", "Тариф 3", "Сумма"};
        for (int r = 0; r < 4; ++r) b.SetText(1, 44 + r, 1, rows[r]);
    }
    b.SetText(1, 60, 1, "Параметризацию провел:");
    b.SetText(1, 62, 1, "Подпись: ____________________");
    const std::string path = ProtocolTemplatePath(folder, m.Group, heating ? 1 : 0);
    b.SaveAs(path);
    std::cout << path << "\n";
}

}  // namespace

// Exits with 2 on a wrong argument count, 1 when a template fails (those saved before it stay
// written), and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: olmar-templategen FOLDER\n";
        return 2;
    }
    // Groups B, C and D share a title and a layout, but each still gets its own pair of files,
    // eight files in all.
    const std::vector<Model> models = {{'A', "Норвел-9, трехфазный", true},
                                       {'B', "Норвел-9, однофазный", false},
                                       {'C', "Норвел-9, однофазный", false},
                                       {'D', "Норвел-9, однофазный", false}};
    // An exception from any Make stops all the templates after it.
    try {
        for (const auto& m : models)
            for (bool heating : {false, true}) Make(m, heating, argv[1]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
