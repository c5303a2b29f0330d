// Stand-ins of the UI toolkit: the key-binding language goes to the text
// resources, the key bindings table holds its rows with their default keys,
// and the key bindings panel is an empty node, until the key bindings exist.
#include "ui/standins.h"

#include <cstring>

#include "core/log.h"
#include "core/settings.h"
#include "data/text_resource.h"
#include "platform/input.h"
#include "ui/edit_field.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/panels.h"

void KeyBindings_RegisterCommandTables() { KeyBindings_RefillCommandTables(); }
void KeyBindings_RegisterIniSection() {}
void KeyBindingsPanel_RefreshIfAttached() {}

uint32_t (*KeyCommandTableFills[3])();
void KeyBindings_RefillCommandTables() {
    uint32_t dropped = 0;
    for (auto fill : KeyCommandTableFills) dropped += fill != nullptr ? fill() : 0;
    if (dropped != 0) Log_Write("key bindings: %u key command records did not fit into the tables", dropped);
}

// The empty panel: a plain panel node linked as the host's last child.
static UiNode panelNode;
static KeyBindingsPanelCloseFn panelClose;
static uintptr_t panelArgument;
static UiNode* panelHost;

void KeyBindingsPanel_Attach(UiNode* host, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t,
                             KeyBindingsPanelCloseFn close, uintptr_t argument) {
    KeyBindingsPanel_DetachIfAttached();
    if (host == nullptr) return;
    panelNode = UiNode{};
    panelNode.nextSibling = panelNode.firstChild = kUiNone;
    panelNode.parent = UiNode_Link(host);
    panelNode.classTable = Ptr32_FromPointer(&UiPanelClass);
    panelNode.leftOffset = left;
    panelNode.topOffset = top;
    panelNode.rightOffset = right;
    panelNode.bottomOffset = bottom;
    panelNode.rightFraction = panelNode.bottomFraction = 0x80000000u;
    uint32_t* link = &host->firstChild;
    while (*link != kUiNone && *link != 0) link = &UiNode_At(*link)->nextSibling;
    *link = UiNode_Link(&panelNode);
    panelHost = host;
    panelClose = close;
    panelArgument = argument;
    UiNode_LayoutChildren(host);
}

void KeyBindingsPanel_DetachIfAttached() {
    if (panelHost == nullptr) return;
    const uint32_t self = UiNode_Link(&panelNode);
    for (uint32_t* link = &panelHost->firstChild; *link != kUiNone && *link != 0;
         link = &UiNode_At(*link)->nextSibling) {
        if (*link == self) {
            *link = panelNode.nextSibling;
            break;
        }
    }
    if (UiFocusNode == self) UiFocus_Set(nullptr);
    panelHost = nullptr;
    panelClose = nullptr;
    panelArgument = 0;
}

bool KeyBindingsPanel_IsAttached() { return panelHost != nullptr; }
UiNode* KeyBindingsPanel_Node() { return panelHost != nullptr ? &panelNode : nullptr; }
