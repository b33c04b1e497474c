#pragma once
// On a database server shared by several workstations the dictionary reset of a
// program upgrade happens once per database, not once per workstation: a newly set
// up workstation (its ini still without MajorVersion) must not drop the dictionary
// the others are working with. The generation is kept in the database itself.
#include <cstdint>
#include <string>

inline constexpr const char* kDictionaryGenerationTable = "DictionaryGeneration";

// True when the server's dictionary is of `generation` or newer already.
bool ServerDictionaryIsCurrent(const std::string& url, std::int32_t generation);
// Records that the server's dictionary is of `generation`.
void MarkServerDictionary(const std::string& url, std::int32_t generation);
