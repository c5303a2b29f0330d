// The action recorder of the scrolling box and list tests: each dispatched
// action notes its node's name, with " confirmed" when the node is a list
// whose selection is confirmed at that moment.
#pragma once

#include <string>
#include <vector>

#include "tests/ui/ui_support.h"
#include "ui/list_box.h"

inline std::vector<std::string>& ListActions() {
    static std::vector<std::string> list;
    return list;
}
inline void ListActions_Record(UiNode* node) {
    uint32_t confirmed = 0;
    if (UiListBox_IsList(node)) UiListBox_SelectedRow(node, &confirmed);
    ListActions().push_back(NodeName(node) + (confirmed != 0 ? " confirmed" : ""));
}
