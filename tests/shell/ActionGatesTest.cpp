/*
 * Checks the table of menu commands and the rules that decide whether each command is enabled for
 * a given user and window state. ActionEnabled gives the effective state directly. IdleGate,
 * LoginGate and LogoutGate each return an optional value that, when present, overrides the state a
 * command already has. The last test replays those three as a sequence of events and requires the
 * result to match ActionEnabled after every idle cycle. Users are built with TGateUser::WithRights
 * from a user id, a group and a set of right numbers, and contexts are built with In().
 */
#include "shell/ActionGates.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using enum TAction;

// Rights of the four seeded groups and their members.
TGateUser Supervisor() { return TGateUser::WithRights(1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); }
TGateUser Administrator2() { return TGateUser::WithRights(7, 2, {6, 7, 8, 9, 10, 11, 12}); }
TGateUser Experienced() { return TGateUser::WithRights(8, 3, {8, 9, 10, 11, 12}); }
// Plain holds only right 12, so in the meter list it may run the read jobs but may not add, edit
// or write, as the meter-list cases below show.
TGateUser Plain() { return TGateUser::WithRights(9, 4, {12}); }

// Builds a logged-in context; the fields are the session flag, the active child kind, whether the
// list has rows, and the pending flag the report commands wait on. A default TGateContext{} is the
// logged-out state.
TGateContext In(TChildKind kind, bool rows, bool pending = false) { return {true, kind, rows, pending}; }

// Meter list commands that read (a session without right 8 only reads).
const std::vector<TAction> kMeterJobs = {
    acTaskCounterFile, acSeance,         acGetPower,      acGetMomentPower, acGetOnlyPower,
    acGetOnlyVoltage,  acGetOnlyCurrent, acGetOnlyEnergy, acGetOnlyEnergy_1, acGetEnergyByMin,
    acVector};
// Meter list commands that change the meter: right 8 and rows.
const std::vector<TAction> kMeterWrites = {
    acInitSeance, acOffContactor, acRelaxContactor, acSetCard,      acOnOptoPort,     acOffOptoPort,
    acOnChannel1, acOffChannel1,  acOnChannel2,     acOffChannel2,  acManageChannels, acWritePasswords,
    acSetCurrency, acSetCorrectlyRange};

// Walks the table by index, so each row's Action must equal its position and the enum can index
// the table directly. ActionByName must round-trip every name.
TEST(ActionGates, TableNamesEveryActionOnceInOrder) {
    std::set<std::string> names;
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const auto& row = ActionTable()[i];
        EXPECT_EQ(static_cast<std::size_t>(row.Action), i);
        EXPECT_TRUE(row.Name.starts_with("ac")) << row.Name;
        EXPECT_FALSE(row.Caption.empty()) << row.Name;
        EXPECT_TRUE(names.insert(std::string(row.Name)).second) << "duplicate " << row.Name;
        EXPECT_EQ(ActionByName(row.Name), row.Action);
    }
    // An unknown name gives an empty optional rather than some default action.
    EXPECT_FALSE(ActionByName("acNothing").has_value());
    EXPECT_EQ(ActionInfo(acEditCounter).Shortcut, "Ctrl+Enter");
    EXPECT_EQ(ActionInfo(acOffContactor).Caption, "В&ыключить...");
}

// A hint carries a short tooltip part and a longer status-bar part separated by '|'. A hint with
// no bar gives the whole text to both.
TEST(ActionGates, HintSplitsAtTheBar) {
    const auto hint = ActionInfo(acBeginSeance).Hint;
    EXPECT_EQ(HintToolTip(hint), "Начало сеанса");
    EXPECT_EQ(HintStatusText(hint), "Начало сеанса работы с программой");
    EXPECT_EQ(HintToolTip("Выход"), "Выход");
    EXPECT_EQ(HintStatusText("Выход"), "Выход");
}

// Every command has a rule for both session states, or none is needed.
TEST(ActionGates, EveryActionHasARuleInBothStates) {
    const TGateUser user = Supervisor();
    for (const auto& row : ActionTable()) {
        const bool idle = IdleGate(row.Action, user, In(TChildKind::None, false)).has_value();
        // A command set at login counts only if logout also resets it, so no login-only state can
        // outlive a session.
        const bool switched = LoginGate(row.Action, user).has_value() && LogoutGate(row.Action).has_value();
        // A command passes with any one of the three: it is never disabled, it has an idle rule,
        // or it has both login and logout rules.
        EXPECT_TRUE(IsNeverDisabled(row.Action) || idle || switched) << row.Name;
    }
}

// Logged out with an empty user, a command with an idle rule must be off, and any other command
// keeps its EnabledAtStart value.
TEST(ActionGates, LoggedOutKeepsTheStartStateAndNothingOfTheMeterList) {
    const TGateContext out{};
    for (const auto& row : ActionTable()) {
        const bool enabled = ActionEnabled(row.Action, TGateUser{}, out);
        if (IdleGate(row.Action, TGateUser{}, out).has_value())
            EXPECT_FALSE(enabled) << row.Name;
        else
            EXPECT_EQ(enabled, row.EnabledAtStart) << row.Name;
    }
    EXPECT_TRUE(ActionEnabled(acBeginSeance, {}, out));
    EXPECT_FALSE(ActionEnabled(acEndSeance, {}, out));
    // A stale child or stale rights never enable anything without a session.
    const TGateContext stale{false, TChildKind::Counters, true, false};
    // The context has session=false even though the Counters child, rows and administrator rights
    // are all present, so the session flag alone must keep every meter command off.
    for (TAction a : kMeterJobs) EXPECT_FALSE(ActionEnabled(a, TGateUser::Administrator(), stale));
    for (TAction a : kMeterWrites) EXPECT_FALSE(ActionEnabled(a, TGateUser::Administrator(), stale));
}

TEST(ActionGates, NeverDisabledCommands) {
    // These stay enabled both with no session at all and for the least privileged user.
    for (TAction a : {acExit, acCascade, acTileHor, acTileVert, acCloseAll, acHelp, acAbout, acCheckUpdates}) {
        EXPECT_TRUE(ActionEnabled(a, {}, {}));
        EXPECT_TRUE(ActionEnabled(a, Plain(), In(TChildKind::Counters, false)));
    }
}

// The gates evaluated once at login, per kind of user.
TEST(ActionGates, LoginGatesByUser) {
    struct Case {
        const char* who;
        TGateUser user;
        bool users, groups, resetRegister, versions, files, defaultParams;
    };
    // The two group-1 entries hold the same rights and differ only in user id (1 against 5). Only
    // resetRegister changes between them, so that command depends on user 1 and not on the rights.
    // Files and query are on for the built-in administrator alone.
    const Case cases[] = {
        {"built-in administrator", TGateUser::Administrator(), true, true, true, true, true, true},
        {"Supervisor (user 1, group 1)", Supervisor(), true, true, true, true, false, true},
        {"group 2", Administrator2(), true, false, false, true, false, true},
        {"group 3", Experienced(), false, false, false, false, false, true},
        {"group 4", Plain(), false, false, false, false, false, false},
        {"another member of group 1", TGateUser::WithRights(5, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), true,
         true, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        const TGateContext none = In(TChildKind::None, false);
        EXPECT_EQ(ActionEnabled(acUsers, c.user, none), c.users);
        EXPECT_EQ(ActionEnabled(acUserGroups, c.user, none), c.groups);
        EXPECT_EQ(ActionEnabled(acResetRegister, c.user, none), c.resetRegister);
        EXPECT_EQ(ActionEnabled(acVersions, c.user, none), c.versions);
        EXPECT_EQ(ActionEnabled(acFiles, c.user, none), c.files);
        // acQuery is expected to follow exactly the same rule as acFiles.
        EXPECT_EQ(ActionEnabled(acQuery, c.user, none), c.files);
        EXPECT_EQ(ActionEnabled(acDefaultParams, c.user, none), c.defaultParams);
        // These are on for every logged-in user whatever the rights, and acBeginSeance is off once
        // a session exists.
        for (TAction a : {acEndSeance, acPrint, acCounters, acResetSeance, acProgrammers, acSetup,
                          acParametrizationOptions})
            EXPECT_TRUE(ActionEnabled(a, c.user, none)) << ActionInfo(a).Name;
        EXPECT_FALSE(ActionEnabled(acBeginSeance, c.user, none));
    }
}

// The idle gates of the meter list, per right and table state.
TEST(ActionGates, MeterListGatesByRightsAndRows) {
    struct Case {
        const char* who;
        TGateUser user;
        bool rows;
        bool add, editDelete, jobs, writes;
    };
    // Adding needs right 8 but no rows. Edit, delete, register and copy need right 8 and rows. For
    // example, "right 8, empty list" gives add=true but editDelete=false. Jobs need rows and at
    // least one of rights 8, 10 or 12, while writes need right 8 and rows.
    const Case cases[] = {
        {"group 4 (right 12), rows", Plain(), true, false, false, true, false},
        {"right 10 only, rows", TGateUser::WithRights(3, 5, {10}), true, false, false, true, false},
        {"right 8 only, rows", TGateUser::WithRights(3, 5, {8}), true, true, true, true, true},
        {"no rights, rows", TGateUser::WithRights(3, 5, {}), true, false, false, false, false},
        {"right 8, empty list", TGateUser::WithRights(3, 5, {8}), false, true, false, false, false},
        {"Supervisor, empty list", Supervisor(), false, true, false, false, false},
        {"built-in administrator, rows", TGateUser::Administrator(), true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        const TGateContext ctx = In(TChildKind::Counters, c.rows);
        EXPECT_EQ(ActionEnabled(acAddCounter, c.user, ctx), c.add);
        EXPECT_EQ(ActionEnabled(acEditCounter, c.user, ctx), c.editDelete);
        EXPECT_EQ(ActionEnabled(acDeleteCounter, c.user, ctx), c.editDelete);
        EXPECT_EQ(ActionEnabled(acCounterRegister, c.user, ctx), c.editDelete);
        // CopyParametersEnabled is a separate entry point but must give the same answer as edit
        // and delete.
        EXPECT_EQ(CopyParametersEnabled(c.user, ctx), c.editDelete);
        for (TAction a : kMeterJobs) EXPECT_EQ(ActionEnabled(a, c.user, ctx), c.jobs) << ActionInfo(a).Name;
        // Whatever changes the meter needs right 8, also where the window once let any user in.
        for (TAction a : kMeterWrites) EXPECT_EQ(ActionEnabled(a, c.user, ctx), c.writes) << ActionInfo(a).Name;
        // No right is asked of these while the meter list is active, rows or not.
        for (TAction a : {acGetZNumber, acGetCounterDateTime, acParametrization, acExportToVetrel})
            EXPECT_TRUE(ActionEnabled(a, c.user, ctx)) << ActionInfo(a).Name;
    }
}

// With any child other than the meter list active, every meter command is off, even for a
// supervisor and a list with rows.
TEST(ActionGates, MeterCommandsNeedTheMeterListActive) {
    for (TChildKind kind : {TChildKind::None, TChildKind::Other, TChildKind::Statistics, TChildKind::Programmers}) {
        const TGateContext ctx = In(kind, true);
        for (TAction a : kMeterJobs) EXPECT_FALSE(ActionEnabled(a, Supervisor(), ctx));
        for (TAction a : kMeterWrites) EXPECT_FALSE(ActionEnabled(a, Supervisor(), ctx));
        for (TAction a : {acAddCounter, acEditCounter, acDeleteCounter, acCounterRegister, acManageChannels,
                          acGetZNumber, acGetCounterDateTime, acParametrization, acExportToVetrel, acWritePasswords,
                          acCounterParams, acStat, acPower})
            EXPECT_FALSE(ActionEnabled(a, Supervisor(), ctx)) << ActionInfo(a).Name;
        EXPECT_FALSE(CopyParametersEnabled(Supervisor(), ctx));
    }
}

// The report commands need only right 12 with the meter list active, and they turn off while the
// pending flag is set.
TEST(ActionGates, ReportsWaitForTheWriter) {
    for (TAction a : {acCounterParams, acStat, acPower}) {
        EXPECT_TRUE(ActionEnabled(a, Plain(), In(TChildKind::Counters, true, false)));
        EXPECT_FALSE(ActionEnabled(a, Plain(), In(TChildKind::Counters, true, true)));
    }
}

// Right 9 (writer) and right 11 (reader) each enable the programmer jobs when the programmer list
// has rows. Right 12 alone does not, and the same rights in the meter list do not.
TEST(ActionGates, ProgrammerListAndExport) {
    const TGateUser writer = TGateUser::WithRights(4, 5, {9});
    const TGateUser reader = TGateUser::WithRights(4, 5, {11});
    for (TAction a : {acTaskProgFile, acProgReadSeance, acProgWriteSeance}) {
        EXPECT_TRUE(ActionEnabled(a, writer, In(TChildKind::Programmers, true)));
        EXPECT_TRUE(ActionEnabled(a, reader, In(TChildKind::Programmers, true)));
        EXPECT_FALSE(ActionEnabled(a, reader, In(TChildKind::Programmers, false)));
        EXPECT_FALSE(ActionEnabled(a, Plain(), In(TChildKind::Programmers, true)));
        EXPECT_FALSE(ActionEnabled(a, writer, In(TChildKind::Counters, true)));
    }
    // Excel export depends only on the child kind: it is on in the three report windows with no
    // rows and only right 12, and off elsewhere even for a supervisor with rows.
    for (TChildKind kind : {TChildKind::CounterParams, TChildKind::Statistics, TChildKind::PowerTraffic})
        EXPECT_TRUE(ActionEnabled(acExportToExcel, Plain(), In(kind, false)));
    for (TChildKind kind : {TChildKind::None, TChildKind::Counters, TChildKind::Other})
        EXPECT_FALSE(ActionEnabled(acExportToExcel, Supervisor(), In(kind, true)));
}

TEST(ActionGates, RightsCarryTheirDictionaryNames) {
    EXPECT_EQ(RightName(Right::WriteMeterParams), "Смена параметров счетчика");
    EXPECT_EQ(RightName(Right::ReadMeterStatistics), "Чтение статистики счетчика");
    EXPECT_EQ(RightName(Right::ResetMeterStatistics), "Сброс статистики счетчика");
    // RightName gives an empty string for the first number past the known rights.
    EXPECT_EQ(RightName(static_cast<Right>(13)), "");
    EXPECT_TRUE(Plain().HasAccess(Right::ReadMeterStatistics));
    // Right 12 alone grants HasAccess for reading statistics but not MayWriteMeter, which needs
    // right 8.
    EXPECT_FALSE(MayWriteMeter(Plain()));
}

// One rule for the initialisation session, whoever asks (window or olmar-cli).
TEST(ActionGates, InitialisationNeedsASupervisorWithTheWritingRight) {
    struct Case {
        const char* who;
        TGateUser user;
        bool may;
    };
    // The initialisation session needs group 1 together with right 8, or the built-in
    // administrator. Group 1 without right 8 is refused, and so is group 2 with right 8.
    const Case cases[] = {
        {"built-in administrator", TGateUser::Administrator(), true},
        {"Supervisor", Supervisor(), true},
        {"group 1 member without right 8", TGateUser::WithRights(5, 1, {10, 12}), false},
        {"group 2 with right 8", Administrator2(), false},
        {"group 4", Plain(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(MayRunInitSeance(c.user), c.may) << c.who;
}

// The window applies the gates as events: login, logout, idle cycles. Whatever the
// history, the state after the next idle cycle must be the one ActionEnabled gives.
TEST(ActionGates, WindowSequenceAgreesWithTheEffectiveState) {
    // The simulated window state starts from each row's EnabledAtStart.
    std::array<bool, kActionCount> state{};
    for (const auto& row : ActionTable()) state[static_cast<std::size_t>(row.Action)] = row.EnabledAtStart;
    // Only gates that return a value overwrite a command's state; every other command keeps
    // whatever the earlier events left.
    auto apply = [&](auto gate) {
        for (const auto& row : ActionTable())
            if (auto v = gate(row.Action)) state[static_cast<std::size_t>(row.Action)] = *v;
    };
    auto check = [&](const TGateUser& u, const TGateContext& c, const char* step) {
        for (const auto& row : ActionTable())
            EXPECT_EQ(state[static_cast<std::size_t>(row.Action)], ActionEnabled(row.Action, u, c))
                << step << ": " << row.Name;
    };
    // The last user is in group 6 with no rights at all.
    const TGateUser users[] = {TGateUser::Administrator(), Supervisor(), Administrator2(), Experienced(), Plain(),
                               TGateUser::WithRights(10, 6, {})};
    const TChildKind kinds[] = {TChildKind::None,         TChildKind::Other,         TChildKind::Counters,
                                TChildKind::Programmers,  TChildKind::CounterParams, TChildKind::Statistics,
                                TChildKind::PowerTraffic};
    const TGateContext out{};
    apply([&](TAction a) { return IdleGate(a, TGateUser{}, out); });
    check(TGateUser{}, out, "start");
    // Users run back to back without resetting the state, so anything left over from the previous
    // user's session would show up. Each user gets a login, then 28 idle cycles (7 kinds × rows ×
    // pending), then a logout and a logged-out idle cycle.
    for (const auto& u : users) {
        apply([&](TAction a) { return LoginGate(a, u); });
        for (TChildKind kind : kinds)
            for (bool rows : {false, true})
                for (bool pending : {false, true}) {
                    const TGateContext c{true, kind, rows, pending};
                    apply([&](TAction a) { return IdleGate(a, u, c); });
                    check(u, c, "logged in");
                }
        apply([&](TAction a) { return LogoutGate(a); });
        apply([&](TAction a) { return IdleGate(a, TGateUser{}, out); });
        check(TGateUser{}, out, "logged out");
    }
}

}  // namespace
