// What the page builders of the frontend template share: nodes placed at
// their offsets with their rectangles, sibling chains, buttons and labels.
// Links are template offsets until the copy is relocated; push and option
// buttons may lie 96 bytes apart, so their insert words (+96) are never
// written.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/ptr32.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/node.h"

struct FrontendTemplateBuilder {
    uint8_t* bytes;
    UiNode* at(uint32_t offset) { return reinterpret_cast<UiNode*>(bytes + offset); }
    uint32_t* word(uint32_t offset) { return reinterpret_cast<uint32_t*>(bytes + offset); }

    // A node at (left, top)-(right, bottom) of its parent's top-left corner.
    UiNode* place(uint32_t offset, const UiNodeClass* cls, uint32_t parent, std::initializer_list<int32_t> rect) {
        UiNode* n = at(offset);
        std::memset(n, 0, sizeof(UiNode));
        n->nextSibling = n->firstChild = kUiNone;
        n->parent = parent;
        n->classTable = Ptr32_FromPointer(cls);
        n->left = n->top = n->right = n->bottom = -1;
        const int32_t* r = rect.begin();
        n->leftOffset = r[0];
        n->topOffset = r[1];
        n->rightOffset = r[2];
        n->bottomOffset = r[3];
        n->width = n->height = -1;
        return n;
    }
    // Chains the children in order; the first becomes the parent's first
    // child (unless the parent is kUiNone).
    void chain(uint32_t parent, std::initializer_list<uint32_t> children) {
        uint32_t previous = kUiNone;
        for (uint32_t c : children) {
            if (previous == kUiNone) {
                if (parent != kUiNone) at(parent)->firstChild = c;
            } else {
                at(previous)->nextSibling = c;
            }
            previous = c;
        }
    }
    // A push or option button with its action id, caption and kind flags.
    UiNode* button(uint32_t offset, const UiNodeClass* cls, uint32_t parent, std::initializer_list<int32_t> rect,
                   uint32_t action, uint32_t text, uint32_t flags) {
        UiNode* n = place(offset, cls, parent, rect);
        n->kindFlags = flags;
        n->state = kUiTabStop;
        UiButton* b = UiButton_Of(n);
        b->actionId = action;
        b->text = text;
        b->textFlags = 0;
        b->clickSample = 0;
        return n;
    }
    // A picture that only shows its image: a press on it queues no action
    // (action 0 would be the UI's close-page action). Its letterbox width
    // (+100) is not written: a picture without letterbox may lie 100 bytes
    // before the next node.
    UiNode* picture(uint32_t offset, uint32_t parent, std::initializer_list<int32_t> rect) {
        UiNode* n = place(offset, &UiPictureClass, parent, rect);
        UiPicture* picture = reinterpret_cast<UiPicture*>(n);
        picture->cursor = picture->asset = picture->image = 0;
        picture->primaryAction = picture->secondaryAction = kUiNone;
        return n;
    }
    // A label or text block with its text id (its word at +84) and kind flags.
    UiNode* label(uint32_t offset, const UiNodeClass* cls, uint32_t parent, std::initializer_list<int32_t> rect,
                  uint32_t text, uint32_t flags = 0) {
        UiNode* n = place(offset, cls, parent, rect);
        n->kindFlags = flags;
        *word(offset + 84) = text;
        return n;
    }
};
