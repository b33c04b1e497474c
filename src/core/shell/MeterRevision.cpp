// The revision table: one list of revisions per fact.
#include "shell/MeterRevision.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace {

// Revisions the table keeps rows for; beyond them every revision is an ordinary one.
constexpr int kRevisions = 1024;

using TRevisions = std::initializer_list<std::pair<int, int>>;
using TTable = std::array<TMeterRevision, kRevisions>;

// Calls set for each revision of each closed range, both ends included; a range whose from is
// above its to sets nothing.
template <typename F>
constexpr void ForRevisions(TRevisions revisions, F&& set) {
    for (const auto& [from, to] : revisions)
        for (int r = from; r <= to; ++r) set(r);
}

// Ranges of one fact may overlap without harm, since each call only sets a flag; revision 76 ends
// with both LacksArea75 and LacksArea64Group.
constexpr TTable BuildTable() {
    TTable t{};
    for (int r = 0; r < kRevisions; ++r) t[static_cast<std::size_t>(r)].Revision = r;
    auto at = [&t](int r) -> TMeterRevision& { return t[static_cast<std::size_t>(r)]; };
    ForRevisions({{1, 1}, {4, 4}, {7, 7}, {10, 23}}, [&](int r) { at(r).EarlyLayout = true; });
    ForRevisions({{66, 67}, {73, 73}, {125, 126}}, [&](int r) { at(r).HasArea69 = true; });
    ForRevisions({{75, 76}}, [&](int r) { at(r).LacksArea75 = true; });
    at(76).LacksArea64Group = true;
    at(323).LacksArea192 = true;
    ForRevisions({{66, 73}, {125, 126}, {159, 161}, {209, 210}, {263, 265}, {312, 313}, {315, 316}, {326, 329}},
                 [&](int r) { at(r).ManageChannels = true; });
    return t;
}

constexpr TTable kTable = BuildTable();
constexpr TMeterRevision kOrdinary{};

}  // namespace

const TMeterRevision& MeterRevision(std::int32_t revision) {
    if (revision < 0 || revision >= kRevisions) return kOrdinary;
    return kTable[static_cast<std::size_t>(revision)];
}
