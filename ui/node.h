// The UI node tree: the node record every widget starts with, the class
// tables of 18 routine addresses shared by the nodes of one kind, the default
// routines of those slots and the tree operations built on them.
//
// Nodes live in copied page templates whose addresses fit 32 bits (arena
// blocks); links between nodes and the class reference are 32-bit fields,
// -1 (kUiNone) for none. Everything here runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ptr32.h"

inline constexpr uint32_t kUiNone = 0xFFFFFFFFu;

// State flags (+72).
inline constexpr uint32_t kUiActive = 0x01;
inline constexpr uint32_t kUiTabStop = 0x02;
inline constexpr uint32_t kUiFocused = 0x04;
inline constexpr uint32_t kUiDisabled = 0x08;
inline constexpr uint32_t kUiFocusable = 0x20;
inline constexpr uint32_t kUiHitAll = 0x40;
inline constexpr uint32_t kUiDoublePress = 0x80;
inline constexpr uint32_t kUiHasTooltip = 0x100;
inline constexpr uint32_t kUiTooltipIsStream = 0x200;

// The common head of every node; kinds append their fields from +80.
struct UiNode {
    uint32_t nextSibling;  // on a page root: the page opened above it
    uint32_t firstChild;
    uint32_t parent;       // -1 on a page root
    uint32_t classTable;   // address of the kind's UiNodeClass
    int32_t left, top, right, bottom;  // screen rectangle, right and bottom exclusive
    int32_t leftOffset, topOffset, rightOffset, bottomOffset;
    uint32_t leftFraction, topFraction, rightFraction, bottomFraction;  // 1.31 of the parent's size
    int32_t width;   // -1 in a template: not relocated yet
    int32_t height;
    uint32_t state;
    uint32_t kindFlags;
};
static_assert(sizeof(UiNode) == 80);
static_assert(offsetof(UiNode, classTable) == 12);
static_assert(offsetof(UiNode, left) == 16);
static_assert(offsetof(UiNode, leftOffset) == 32);
static_assert(offsetof(UiNode, leftFraction) == 48);
static_assert(offsetof(UiNode, width) == 64);
static_assert(offsetof(UiNode, state) == 72);
static_assert(offsetof(UiNode, kindFlags) == 76);

// The node a link names; null for -1.
inline UiNode* UiNode_At(uint32_t link) { return link == kUiNone ? nullptr : Ptr32_ToPointer<UiNode>(link); }
// The link of a node; -1 for null.
inline uint32_t UiNode_Link(const UiNode* node) { return node == nullptr ? kUiNone : Ptr32_FromPointer(node); }

// Slot numbers of a class table.
enum UiSlot : uint32_t {
    kUiSlotRelocate = 0,
    kUiSlotReserved = 1,
    kUiSlotDraw = 2,
    kUiSlotLayout = 3,
    kUiSlotPrimaryPress = 4,
    kUiSlotPrimaryRelease = 5,
    kUiSlotSecondaryPress = 6,
    kUiSlotSecondaryRelease = 7,
    kUiSlotPrimaryDrag = 8,
    kUiSlotSecondaryDrag = 9,
    kUiSlotPointerOver = 10,
    kUiSlotHitTest = 11,
    kUiSlotKey = 12,
    kUiSlotSetStateFlags = 13,
    kUiSlotDisableById = 14,
    kUiSlotEnableById = 15,
    kUiSlotTick = 16,
    kUiSlotWheel = 17,
};

// 18 routine addresses (32 bits each), filled once before main.
struct UiNodeClass {
    uint32_t slots[18];
};
static_assert(sizeof(UiNodeClass) == 72);

// The typed form of the 18 slots, from which a class table is filled.
// Positions are (y, x); wheel is the signed wheel step of the event.
using UiPointerRoutine = void (*)(int32_t wheel, int32_t y, int32_t x, UiNode* node);
struct UiNodeRoutines {
    void (*relocate)(uint32_t base, UiNode* node);
    void (*reserved)();
    void (*draw)(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
    void (*layout)(UiNode* node);
    UiPointerRoutine primaryPress;
    UiPointerRoutine primaryRelease;
    UiPointerRoutine secondaryPress;
    UiPointerRoutine secondaryRelease;
    UiPointerRoutine primaryDrag;
    UiPointerRoutine secondaryDrag;
    // Cursor shape for the point, 0 the ordinary cursor.
    uint32_t (*pointerOver)(int32_t y, int32_t x, UiNode* node);
    // The node that takes the point, or null (-1).
    UiNode* (*hitTest)(int32_t y, int32_t x, UiNode* node);
    // 0 when the key was taken.
    uint8_t (*key)(uint32_t modifiers, uint32_t key, UiNode* node);
    void (*setStateFlags)(uint32_t value, uint32_t mask, UiNode* node);
    void (*disableById)(uint32_t id, UiNode* node);
    void (*enableById)(uint32_t id, UiNode* node);
    void (*tick)(UiNode* node);
    UiPointerRoutine wheel;
};

// The default routines of every slot (draw: none, every kind sets it).
UiNodeRoutines UiNodeRoutines_Defaults();
// Stores the routines' addresses into the table, each through Ptr32 (a null
// routine stores 0). Class tables are filled only by static initializers.
void UiNodeClass_Fill(UiNodeClass* table, const UiNodeRoutines& routines);
// A class table filled with the routines (for a class table's static initializer).
inline UiNodeClass UiNodeClass_Make(const UiNodeRoutines& routines) {
    UiNodeClass table{};
    UiNodeClass_Fill(&table, routines);
    return table;
}
// The class table a node refers to.
inline const UiNodeClass* UiNode_Class(const UiNode* node) { return Ptr32_ToPointer<const UiNodeClass>(node->classTable); }
// A slot's routine as its typed function pointer; null when the slot is 0.
template <class Fn>
inline Fn UiNode_Slot(const UiNode* node, UiSlot slot) {
    uint32_t address = UiNode_Class(node)->slots[slot];
    return address == 0 ? nullptr : reinterpret_cast<Fn>(static_cast<uintptr_t>(address));
}

// Calls through a node's slots. A slot holding 0 does nothing (Key answers 1
// "not taken", HitTest answers the node, PointerOver 0).
void UiNode_CallRelocate(uint32_t base, UiNode* node);
void UiNode_CallDraw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiNode_CallLayout(UiNode* node);
void UiNode_CallPointer(UiSlot slot, int32_t wheel, int32_t y, int32_t x, UiNode* node);
uint32_t UiNode_CallPointerOver(int32_t y, int32_t x, UiNode* node);
UiNode* UiNode_CallHitTest(int32_t y, int32_t x, UiNode* node);
uint8_t UiNode_CallKey(uint32_t modifiers, uint32_t key, UiNode* node);
void UiNode_CallSetStateFlags(uint32_t value, uint32_t mask, UiNode* node);
void UiNode_CallById(UiSlot slot, uint32_t id, UiNode* node);
void UiNode_CallTick(UiNode* node);

// Default slot routines (also called directly by kinds that extend them).
void UiNode_RelocateChildren(uint32_t base, UiNode* node);
void UiNode_Nop();
void UiNode_Nop(UiNode* node);
void UiNode_Nop(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiNode_DrawChildren(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiNode_LayoutChildren(UiNode* node);
// Moves the capture to the parent and hands it the press; at a root the
// capture is cleared.
void UiNode_ForwardSecondaryPress(int32_t wheel, int32_t y, int32_t x, UiNode* node);
uint32_t UiNode_IgnorePointerOver(int32_t y, int32_t x, UiNode* node);
UiNode* UiNode_HitTest(int32_t y, int32_t x, UiNode* node);
uint8_t UiNode_IgnoreKey(uint32_t modifiers, uint32_t key, UiNode* node);
// state = value | (mask & state), then the same on every child.
void UiNode_SetStateFlags(uint32_t value, uint32_t mask, UiNode* node);
void UiNode_BroadcastDisableById(uint32_t id, UiNode* node);
void UiNode_BroadcastEnableById(uint32_t id, UiNode* node);
void UiNode_ForwardWheel(int32_t wheel, int32_t y, int32_t x, UiNode* node);

// Hit test of a sibling chain from `first` (null: none): the first candidate
// (HitAll or containing the point) that is not Disabled decides.
UiNode* UiNode_HitTestChildren(int32_t y, int32_t x, UiNode* first);
// Follows parent links while they are neither -1 nor 0.
UiNode* UiNode_Root(UiNode* node);

// scale(f, E): the 1.31 fraction f of the extent E.
inline uint32_t UiNode_Scale(uint32_t fraction, uint32_t extent) {
    return static_cast<uint32_t>((static_cast<uint64_t>(fraction) * extent) >> 31);
}
