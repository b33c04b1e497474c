#pragma once
// What the program knows per dictionary revision (Versions.VersionInternalID): the
// facts that differ between revisions of one version code, one list of revisions per
// fact in MeterRevision.cpp. The task dialog, the parameter editor and the command
// menu ask here; nothing else keeps a list of revisions.

#include <cstdint>

struct TMeterRevision {
    std::int32_t Revision = 0;
    bool EarlyLayout = false;     // no areas 3 and 5 (nor the editor's parameters of them)
    bool HasArea69 = false;       // area 69 exists
    bool LacksArea75 = false;     // no area 75 (nor the editor's parameters 764-769)
    bool LacksArea64Group = false; // no areas 64, 65, 77 and 78 in the task; no area 64 in the editor
    bool LacksArea192 = false;    // no area 192 in the editor
    bool ManageChannels = false;  // the channel management command
};

// The row of a revision; revisions the table does not know get the row of an ordinary one.
const TMeterRevision& MeterRevision(std::int32_t revision);
