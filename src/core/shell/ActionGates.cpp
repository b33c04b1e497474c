/*
 * Holds the main window's command table and the rules that turn a user, the login state and the
 * active child window into an enabled or disabled state for each command. kTable gives each
 * TAction its object name, caption, shortcut, hint and state at start, and is read by the
 * enumeration's value, which a compile-time check keeps in step. The three gates each answer with
 * a state or nullopt when they leave a command alone: IdleGate for the idle cycle, LoginGate when
 * a session opens, LogoutGate when it closes. ActionEnabled asks them in a fixed order and falls
 * back to the table's state at start, so a caller without the window's history gets one answer.
 */
#include "shell/ActionGates.h"

#include <algorithm>

namespace {

using enum TAction;

// ActionInfo reads a row by the enumeration's value, so each row must sit at the position of its
// TAction. The last field is the state before any login or idle cycle, and ActionEnabled uses it
// only when no gate decides.
constexpr std::array<TActionInfo, kActionCount> kTable{{
    {TAction::acBeginSeance, "acBeginSeance", "&Начать сеанс...", "F2", "Начало сеанса|Начало сеанса работы с программой", true},
    {TAction::acEndSeance, "acEndSeance", "&Завершить сеанс...", "Ctrl+F2", "Завершение сеанса", false},
    {TAction::acPrint, "acPrint", "&Печать", "", "Печать документа", false},
    {TAction::acExit, "acExit", "Вы&ход", "Alt+X", "Выход", true},
    {TAction::acUsers, "acUsers", "&Пользователи", "Ctrl+U", "Пользователи", false},
    {TAction::acUserGroups, "acUserGroups", "&Группы пользователей", "", "Группы пользователей", false},
    {TAction::acVersions, "acVersions", "&Версии", "", "Версии счетчиков", false},
    {TAction::acFiles, "acFiles", "&Файлы счетчиков", "", "Описания файлов счетчиков", false},
    {TAction::acDefaultParams, "acDefaultParams", "&Параметры по умолчанию", "", "Параметры по умолчанию", false},
    {TAction::acCounters, "acCounters", "&База данных", "Ctrl+B", "БД счетчиков", false},
    {TAction::acAddCounter, "acAddCounter", "&Добавить счетчик...", "Ctrl+Ins", "Добавление счетчика", false},
    {TAction::acEditCounter, "acEditCounter", "&Редактировать счетчик...", "Ctrl+Enter", "Редактирование счетчика", false},
    {TAction::acDeleteCounter, "acDeleteCounter", "&Удалить счетчик...", "Ctrl+Del", "Удаление счетчика", false},
    {TAction::acStat, "acStat", "&Статистика...", "Ctrl+S", "Статистика счетчика", false},
    {TAction::acPower, "acPower", "&График нагрузки...", "Ctrl+G", "График нагрузки", false},
    {TAction::acTaskCounterFile, "acTaskCounterFile", "&Файл заданий...", "Ctrl+T", "Файл заданий на сеанс с счетчиком", false},
    {TAction::acCounterRegister, "acCounterRegister", "&Журнал опроса", "", "Журнал опроса счетчиков", false},
    {TAction::acSeance, "acSeance", "&Сеанс...", "Ctrl+R", "Сеанс с счетчиком", false},
    {TAction::acGetZNumber, "acGetZNumber", "&Получить зав.номер...", "Ctrl+Z", "Получение заводского номера", false},
    {TAction::acTaskProgFile, "acTaskProgFile", "&Файл заданий...", "", "Файл заданий на сеанс с оптопортом (ЛОК)", false},
    {TAction::acProgrammers, "acProgrammers", "&База данных", "", "БД оптопортом (ЛОК)", false},
    {TAction::acProgWriteSeance, "acProgWriteSeance", "Сеанс &записи оптопорта...", "", "Сеанс записи оптопорта (ЛОК)", false},
    {TAction::acProgReadSeance, "acProgReadSeance", "Сеанс &чтения оптопорта...", "", "Сеанс чтения оптопорта (ЛОК)", false},
    {TAction::acSetup, "acSetup", "&Опции...", "Ctrl+O", "Опции и установки", false},
    {TAction::acCascade, "acCascade", "&Каскад", "", "Окна каскадом", true},
    {TAction::acTileHor, "acTileHor", "Черепица &гор.", "", "Окна черепицей горизонтально", true},
    {TAction::acTileVert, "acTileVert", "Черепица &верт.", "", "Окна черепицей вертикально", true},
    {TAction::acCloseAll, "acCloseAll", "&Закрыть все", "", "Закрыть все окна", true},
    {TAction::acHelp, "acHelp", "&Справка", "F1", "Справка", true},
    {TAction::acResetRegister, "acResetRegister", "&Очистка журналов...", "", "Очистка журналов работы пользователей", false},
    {TAction::acResetSeance, "acResetSeance", "С&брос всех сеансов", "", "Сброс всех сеансов счетчиков", false},
    {TAction::acGetPower, "acGetPower", "Чтение измерений", "", "Чтение мощности, напряжения и тока", false},
    {TAction::acGetMomentPower, "acGetMomentPower", "Чтение мгновенных измерений", "", "Чтение мгновенных мощности, напряжения и тока", false},
    {TAction::acGetOnlyPower, "acGetOnlyPower", "Чтение мощности", "", "Чтение только мощности", false},
    {TAction::acGetOnlyVoltage, "acGetOnlyVoltage", "Чтение напряжений", "", "Чтение только напряжений", false},
    {TAction::acGetOnlyCurrent, "acGetOnlyCurrent", "Чтение токов", "", "Чтение только токов", false},
    {TAction::acGetOnlyEnergy, "acGetOnlyEnergy", "Чтение энергии", "", "Чтение всей потребленной энергии", false},
    {TAction::acGetOnlyEnergy_1, "acGetOnlyEnergy_1", "Чтение энергии (c учетом времени интеграции)", "", "Чтение энергии (c учетом времени интеграции)", false},
    {TAction::acGetEnergyByMin, "acGetEnergyByMin", "Чтение ежеминутных сумм", "", "Чтение ежеминутных сумм", false},
    {TAction::acQuery, "acQuery", "Запрос", "", "Запрос к базе данных", false},
    {TAction::acVector, "acVector", "&Векторная диаграмма", "", "Просмотр векторной диаграммы напряжений и токов", false},
    {TAction::acInitSeance, "acInitSeance", "&Инициализационный сеанс...", "", "Сеанс инициализации", false},
    {TAction::acOffContactor, "acOffContactor", "В&ыключить...", "", "Выключить контактор", false},
    {TAction::acRelaxContactor, "acRelaxContactor", "&Освободить...", "", "Освободить контактор", false},
    {TAction::acSetCard, "acSetCard", "&Поддержка карты...", "", "Установка поддержки карты в бытовом счетчике", false},
    {TAction::acManageChannels, "acManageChannels", "Управление каналами...", "", "", false},
    {TAction::acOnChannel1, "acOnChannel1", "Включить канал 1", "", "Включить канал 1", false},
    {TAction::acOffChannel1, "acOffChannel1", "Выключить канал 1", "", "Выключить канал 1", false},
    {TAction::acOnChannel2, "acOnChannel2", "Включить канал 2", "", "Включить канал 2", false},
    {TAction::acOffChannel2, "acOffChannel2", "Выключить канал 2", "", "Выключить канал 2", false},
    {TAction::acOnOptoPort, "acOnOptoPort", "Включить оптопорт...", "", "Включить оптопорт", true},
    {TAction::acOffOptoPort, "acOffOptoPort", "Выключить оптопорт...", "", "Выключить оптопорт", true},
    {TAction::acCounterParams, "acCounterParams", "Параметры счетчика", "Ctrl+P", "Параметры счетчика", false},
    {TAction::acGetCounterDateTime, "acGetCounterDateTime", "Получить дату и время", "", "Получить дату и время со счетчика", true},
    {TAction::acAbout, "acAbout", "О программе...", "", "О программе...", true},
    {TAction::acExportToExcel, "acExportToExcel", "Экспортировать в MS Excel", "", "Экспортировать в MS Excel", false},
    {TAction::acParametrization, "acParametrization", "Параметризация...", "", "Формирование протокола параметризации счетчика в формате Excel", true},
    {TAction::acExportToVetrel, "acExportToVetrel", "Экспортировать в Vetrel...", "", "Экспортировать в Vetrel", false},
    {TAction::acParametrizationOptions, "acParametrizationOptions", "Настройки параметризации...", "", "Настройки параметризации...", false},
    {TAction::acWritePasswords, "acWritePasswords", "Запись области паролей...", "", "Запись области паролей", false},
    {TAction::acSetCurrency, "acSetCurrency", "Изменения вида валюты...", "", "Изменения вида валюты в счётчике", true},
    {TAction::acCheckUpdates, "acCheckUpdates", "Проверка обновлений...", "", "Проверка обновлений программы", true},
    {TAction::acSetCorrectlyRange, "acSetCorrectlyRange", "Смена точности...", "", "Смена точности...", true},
}};

// The table is indexed by the enumeration: keep both in the same order.
constexpr bool TableInEnumOrder() {
    // Compares each row's Action with its position. For example, if the rows of acEndSeance and
    // acPrint traded places, position 1 would hold the value 2 and the function would return
    // false.
    for (std::size_t i = 0; i < kActionCount; ++i)
        if (static_cast<std::size_t>(kTable[i].Action) != i) return false;
    return true;
}
// A reordered row fails the build here rather than giving a wrong row at run time. A row left out
// at the end is value-initialised with Action 0 (acBeginSeance), and that also fails at any
// position above 0.
static_assert(TableInEnumOrder(), "action table out of the enumeration's order");

// Linear search, which stays cheap because every list passed in is short.
bool IsOneOf(TAction action, std::initializer_list<TAction> list) {
    return std::find(list.begin(), list.end(), action) != list.end();
}

// Commands of the meter list that need a reading, writing or statistics right and rows.
// A session without the writing right only reads (the job itself leaves the writing out).
constexpr std::initializer_list<TAction> kMeterJobs = {
    acTaskCounterFile, acSeance,         acGetPower,       acGetMomentPower, acGetOnlyPower,
    acGetOnlyVoltage,  acGetOnlyCurrent, acGetOnlyEnergy,  acGetOnlyEnergy_1, acGetEnergyByMin,
    acVector};

// Commands of the meter list that change the meter: the writing right and rows.
constexpr std::initializer_list<TAction> kMeterWrites = {
    acInitSeance,  acOffContactor, acRelaxContactor, acSetCard,     acOnOptoPort,   acOffOptoPort,
    acOnChannel1,  acOffChannel1,  acOnChannel2,     acOffChannel2, acManageChannels, acWritePasswords,
    acSetCurrency, acSetCorrectlyRange};

// Commands the idle cycle enables only while the meter list is active.
bool IsMeterListCommand(TAction a) {
    // Every command for which this returns true is decided by IdleGate. Each one is disabled
    // unless a session is open and the meter list is the active child.
    return IsOneOf(a, {acCounterParams, acStat, acPower, acGetZNumber, acGetCounterDateTime, acParametrization,
                       acExportToVetrel, acEditCounter, acDeleteCounter, acCounterRegister}) ||
           IsOneOf(a, kMeterJobs) || IsOneOf(a, kMeterWrites);
}

// Position n-1 holds the name of access type n, so the order must follow Right's numbers 1 to 12.
constexpr std::array<std::string_view, kAccessTypeCount> kRightNames{
    "Сброс статистики счетчика",         "Добавление группы пользователей",  "Удаление группы пользователей",
    "Изменение прав групп пользователей", "Добавление пользователей",         "Удаление пользователей",
    "Изменение прав пользователей",       "Смена параметров счетчика",        "Запись заданий в программатор ЛОК",
    "Чтение параметров счетчика",         "Чтение данных из программатора ЛОК", "Чтение статистики счетчика"};

}  // namespace

// at() throws std::out_of_range for Count or any value outside the table instead of reading past
// its end.
const TActionInfo& ActionInfo(TAction action) { return kTable.at(static_cast<std::size_t>(action)); }

const std::array<TActionInfo, kActionCount>& ActionTable() { return kTable; }

// Exact, case-sensitive comparison, in table order. Each object name appears once in kTable, so at
// most one row matches.
std::optional<TAction> ActionByName(std::string_view name) {
    for (const auto& row : kTable)
        if (row.Name == name) return row.Action;
    return std::nullopt;
}

// Only the first '|' splits the hint, so "a|b|c" gives the tool tip "a" and the status text "b|c".
// A hint without a bar serves as both.
std::string_view HintToolTip(std::string_view hint) {
    const auto bar = hint.find('|');
    return bar == std::string_view::npos ? hint : hint.substr(0, bar);
}

std::string_view HintStatusText(std::string_view hint) {
    const auto bar = hint.find('|');
    return bar == std::string_view::npos ? hint : hint.substr(bar + 1);
}

// Zero or a number above kAccessTypeCount gives an empty view rather than an exception.
std::string_view RightName(Right right) {
    const int n = static_cast<int>(right);
    return n >= 1 && n <= kAccessTypeCount ? kRightNames[static_cast<std::size_t>(n - 1)] : std::string_view();
}

bool MayWriteMeter(const TGateUser& u) { return u.HasAccess(Right::WriteMeterParams); }

// Group 1 is tested by its number. The write right is still required of the built-in
// administrator, which Administrator() already grants through every bit.
bool MayRunInitSeance(const TGateUser& u) {
    return MayWriteMeter(u) && (u.BuiltInAdministrator || u.UserGroupID == 1);
}

bool WritesIntoMeter(TAction a) { return IsOneOf(a, kMeterWrites); }

// set() turns on all twelve bits, so HasAccess is true for every right. UserID and UserGroupID
// stay 0.
TGateUser TGateUser::Administrator() {
    TGateUser u;
    u.Rights.set();
    u.BuiltInAdministrator = true;
    return u;
}

// Grant drops numbers outside 1..12, so WithRights(5, 2, {8, 99}) holds only the write right.
TGateUser TGateUser::WithRights(int userId, int groupId, std::initializer_list<int> rights) {
    TGateUser u;
    u.UserID = userId;
    u.UserGroupID = groupId;
    for (int r : rights) u.Grant(r);
    return u;
}

// ActionEnabled tests this first, so these commands win over every gate.
bool IsNeverDisabled(TAction a) {
    return IsOneOf(a, {acExit, acCascade, acTileHor, acTileVert, acCloseAll, acHelp, acAbout, acCheckUpdates});
}

// Once a session is open, acBeginSeance is disabled and plain viewing commands are enabled
// whatever the rights. Commands not listed here, such as the meter jobs, return nullopt and are
// left to the idle cycle or to the state at start.
std::optional<bool> LoginGate(TAction a, const TGateUser& u) {
    switch (a) {
        case acBeginSeance:
            return false;
        case acEndSeance: case acPrint: case acCounters: case acCounterParams: case acStat: case acPower:
        case acResetSeance: case acProgrammers: case acSetup: case acParametrizationOptions:
            return true;
        case acWritePasswords:
            return MayWriteMeter(u);
        case acUsers:
            return u.HasAccess(Right::AddUser) || u.HasAccess(Right::DeleteUser);
        case acUserGroups:
            return u.HasAccess(Right::AddUserGroup) || u.HasAccess(Right::DeleteUserGroup);
        case acResetRegister:
            // Only the table user with ID 1 or the built-in administrator may clear the journals;
            // rights are not consulted.
            return u.BuiltInAdministrator || u.UserID == 1;
        case acVersions:
            // Groups 1 and 2 and the built-in administrator (group 0); table groups start at 1.
            return u.BuiltInAdministrator || (u.UserGroupID >= 1 && u.UserGroupID < 3);
        // No table user passes these gates, whatever the rights or group.
        case acFiles: case acQuery:
            return u.BuiltInAdministrator;
        case acDefaultParams:
            return u.HasAccess(Right::WriteMeterParams);
        // Any one of the three meter rights is enough, so a user who may only read statistics can
        // still fetch the factory number.
        case acGetZNumber:
            return u.HasAccess(Right::WriteMeterParams) || u.HasAccess(Right::ReadMeterParams) ||
                   u.HasAccess(Right::ReadMeterStatistics);
        default:
            return std::nullopt;
    }
}

// Closing a session disables every command that needs one and enables only acBeginSeance. Window,
// help and exit commands fall through to nullopt.
std::optional<bool> LogoutGate(TAction a) {
    if (a == acBeginSeance) return true;
    if (IsOneOf(a, {acEndSeance, acPrint, acUsers, acUserGroups, acResetRegister, acVersions, acFiles, acQuery,
                    acDefaultParams, acCounters, acAddCounter, acEditCounter, acDeleteCounter, acCounterParams,
                    acStat, acPower, acCounterRegister, acGetZNumber, acManageChannels, acResetSeance,
                    acTaskProgFile, acProgReadSeance, acProgWriteSeance, acProgrammers, acSetup,
                    acParametrizationOptions}) ||
        IsOneOf(a, kMeterJobs) || IsOneOf(a, kMeterWrites))
        return false;
    return std::nullopt;
}

// ActionEnabled asks this gate before the login and logout gates, so any answer it gives wins.
// Example: a user holding only ReadMeterParams, with the meter list active and holding rows.
// acSeance takes the default branch and is enabled. acOffContactor is one of kMeterWrites,
// MayWriteMeter fails, so it is disabled.
std::optional<bool> IdleGate(TAction a, const TGateUser& u, const TGateContext& c) {
    const bool counters = c.LoggedIn && c.ActiveChild == TChildKind::Counters;
    const bool rows = c.HasRows;
    // Unlike the other meter commands, adding a meter needs no rows, so it stays enabled on an
    // empty meter list.
    if (a == acAddCounter) return counters && u.HasAccess(Right::WriteMeterParams);
    if (IsMeterListCommand(a)) {
        if (!counters) return false;
        // kMeterWrites is tested before the switch, so no writing command can reach the default
        // branch, which needs only a read right.
        if (IsOneOf(a, kMeterWrites)) return MayWriteMeter(u) && rows;
        switch (a) {
            case acCounterParams: case acStat: case acPower:
                // The parameter, statistics and load-profile windows stay disabled while the
                // background writer still has queued records. No right is tested here.
                return !c.WriterPending;
            case acGetZNumber: case acGetCounterDateTime: case acParametrization: case acExportToVetrel:
                return true;
            case acEditCounter: case acDeleteCounter: case acCounterRegister:
                return u.HasAccess(Right::WriteMeterParams) && rows;
            // Reaches only kMeterJobs. Their sessions are enabled by a read right, and the write
            // part is left out for a user without the write right.
            default:  // the meter jobs that read
                return (u.HasAccess(Right::WriteMeterParams) || u.HasAccess(Right::ReadMeterParams) ||
                        u.HasAccess(Right::ReadMeterStatistics)) &&
                       rows;
        }
    }
    // Programmer commands need the programmer list active, at least one of the two programmer
    // rights and at least one row.
    if (IsOneOf(a, {acTaskProgFile, acProgReadSeance, acProgWriteSeance}))
        return c.LoggedIn && c.ActiveChild == TChildKind::Programmers &&
               (u.HasAccess(Right::WriteProgrammerTasks) || u.HasAccess(Right::ReadProgrammerData)) && rows;
    // Export needs only one of the three report or editor windows to be active; rows and rights
    // are not checked.
    if (a == acExportToExcel)
        return c.LoggedIn && (c.ActiveChild == TChildKind::CounterParams || c.ActiveChild == TChildKind::Statistics ||
                              c.ActiveChild == TChildKind::PowerTraffic);
    return std::nullopt;
}

// Same conditions as acAddCounter in IdleGate, plus at least one row in the meter list.
bool CopyParametersEnabled(const TGateUser& u, const TGateContext& c) {
    return c.LoggedIn && c.ActiveChild == TChildKind::Counters && u.HasAccess(Right::WriteMeterParams) && c.HasRows;
}

// The order is: always-enabled commands, the idle gate, the gate that matches the current login
// state, then the state at start. Example: acPrint gets nullopt from IdleGate. It is then enabled
// by LoginGate when logged in and disabled by LogoutGate when logged out.
bool ActionEnabled(TAction a, const TGateUser& u, const TGateContext& c) {
    if (IsNeverDisabled(a)) return true;
    if (auto idle = IdleGate(a, u, c)) return *idle;
    if (auto gate = c.LoggedIn ? LoginGate(a, u) : LogoutGate(a)) return *gate;
    return ActionInfo(a).EnabledAtStart;
}
