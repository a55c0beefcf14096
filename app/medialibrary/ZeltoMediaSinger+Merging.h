#pragma once
// Renaming a performer: a name that another performer already has merges this
// one into it. Main thread only.
#include <string>

#include "foundation/Object.h"

class ZeltoMediaSinger;

class ZeltoMediaSingerMerging {
public:
    // The name is trimmed; empty means the unknown-title marker. Renames in
    // place, or gives every song the performer of that name and removes this one.
    static void applyTitle(const ns::Ref<ZeltoMediaSinger>& singer, const std::string& title);
};
