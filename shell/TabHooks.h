#pragma once
// Operations of the builder tabs and the save-tool panel that the shell runs at fixed moments
// (start-up, every tab change). The tab controllers fill these in when they attach to the window.
#include <functional>

namespace cartsmith {

struct TabHooks {
    std::function<void()> clearMultiCartTab;  // tab 0's clear-all
    std::function<void()> clearNesRomTab;     // tab 1's clear-all
    std::function<void()> setFirstSaveMode;   // the mode setter of Option5
};

}  // namespace cartsmith
