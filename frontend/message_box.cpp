// The message box: the UI's report of a non-fatal error, a small modal page
// with a text and one button, waited for in a nested UI loop; and the same
// box asking a question with two buttons (MessageBox_Ask). The install puts
// MessageBox_Show into the error-report slot.
//
// The box's three nodes are the UI toolkit's panel (background and frame),
// text block and push button (MessageBoxKinds; tests put kinds of their own
// there). Without them the install fails and the slot keeps its default.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "core/arena.h"
#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "ui/richtext_layout.h"
#include "ui/window_frame.h"

uint32_t MessageBoxPressCount;

MessageBoxKindTables MessageBoxKinds = {&UiPanelClass, &UiTextBlockClass, &UiPushButtonClass};

static void* liveBlock;
static bool boxOpen;
static uint8_t boxTemplate[kMessageBoxTemplateBytes];
// The button the last press closed the box with: true for the question's
// second button (its answer "no").
static bool pressedSecond;

void* MessageBox_Block() { return liveBlock; }

void MessageBox_ButtonPressed(UiNode* node) {
    pressedSecond = liveBlock != nullptr && node == reinterpret_cast<UiNode*>(static_cast<uint8_t*>(liveBlock) +
                                                                              kMessageBoxSecondButton);
    UiPage_Close(node);
    ++MessageBoxPressCount;
}

static UiNode* nodeAt(uint8_t* base, uint32_t offset) { return reinterpret_cast<UiNode*>(base + offset); }

static void head(UiNode* n, const UiNodeClass* cls, uint32_t parent, int32_t l, int32_t t, int32_t r, int32_t b,
                 uint32_t fl, uint32_t ft, uint32_t fr, uint32_t fb) {
    n->nextSibling = n->firstChild = kUiNone;
    n->parent = parent;
    n->classTable = Ptr32_FromPointer(cls);
    n->left = n->top = n->right = n->bottom = -1;
    n->leftOffset = l;
    n->topOffset = t;
    n->rightOffset = r;
    n->bottomOffset = b;
    n->leftFraction = fl;
    n->topFraction = ft;
    n->rightFraction = fr;
    n->bottomFraction = fb;
    n->width = n->height = -1;
}

static void buildTemplate() {
    std::memset(boxTemplate, 0, sizeof boxTemplate);
    UiNode* root = nodeAt(boxTemplate, 0);
    // Anchored at the screen's centre (fraction one half): the height the
    // text adds is split above and below when the box is shown.
    head(root, MessageBoxKinds.panel, kUiNone, -160, -22, 160, 22, 0x40000000u, 0x40000000u, 0x40000000u, 0x40000000u);
    root->kindFlags = 3;
    root->firstChild = 88;
    reinterpret_cast<UiPageRoot*>(root)->pageBelow = kUiNone;
    UiNode* text = nodeAt(boxTemplate, 88);
    head(text, MessageBoxKinds.textBlock, 0, 6, 6, -6, -38, 0, 0, 0x80000000u, 0x80000000u);
    text->kindFlags = kUiTextIsStream;
    text->nextSibling = 180;
    UiNode* button = nodeAt(boxTemplate, 180);
    head(button, MessageBoxKinds.pushButton, 0, -108, -32, -12, -6, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u);
    button->kindFlags = 0xC;
    button->state = kUiTabStop;
    uint32_t* words = reinterpret_cast<uint32_t*>(button + 1);
    words[0] = 1;                        // action: the message box's button
    words[1] = kMessageBoxCaptionText;   // its caption (see captionText)
    // The question's second button (its "no"), chained in by MessageBox_Ask
    // only: it answers Enter and Esc, so that no key alone says yes.
    UiNode* second = nodeAt(boxTemplate, kMessageBoxSecondButton);
    head(second, MessageBoxKinds.pushButton, 0, -108, -32, -12, -6, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u);
    second->kindFlags = 0xC;
    second->state = kUiTabStop;
    words = reinterpret_cast<uint32_t*>(second + 1);
    words[0] = 1;
    words[1] = kMessageBoxCaptionText;
}

// The caption's text id: a missing text 256 would leave the one way out of
// the box without a word on it.
static uint32_t captionText() {
    char16_t* caption = nullptr;
    if (TextResource_Lookup(kMessageBoxCaptionText, &caption) && caption != nullptr && caption[0] != 0) {
        return kMessageBoxCaptionText;
    }
    static char16_t ok[] = u"OK";
    char16_t* registered = nullptr;
    if (!TextResource_Lookup(kMessageBoxFallbackCaptionText, &registered)) {
        TextResource_Register(kMessageBoxFallbackCaptionText, ok);
    }
    return kMessageBoxFallbackCaptionText;
}

bool MessageBox_IsSavePath(const char16_t* path) {
    uint32_t n = 0;
    while (path[n] != 0) ++n;
    if (n < 4 || path[n - 4] != u'.') return false;
    for (uint32_t i = 0; i < 3; ++i) {
        char16_t unit = path[n - 3 + i];
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
        if (unit != u"sve"[i]) return false;
    }
    return true;
}

const char16_t* MessageBox_SaveFailureText(const char16_t* path, uint32_t error) {
    Log_Write("message box: the savegame \"%ls\" could not be started (error 0x%08X)", path, error);
    // The title: the file name without its folder (either slash) and extension.
    const char16_t* name = path;
    for (const char16_t* p = path; *p != 0; ++p) {
        if (*p == u'\\' || *p == u'/') name = p + 1;
    }
    std::u16string title(name);
    if (MessageBox_IsSavePath(title.c_str())) title.resize(title.size() - 4);
    if (title.size() > 63) title.resize(63);
    const bool german = TextLanguage_IsGerman();
    const std::u16string text =
        german ? u"Der Spielstand \"" + title + u"\" kann nicht geladen werden: er ist besch\u00e4digt oder unvollst\u00e4ndig."
               : u"The savegame \"" + title + u"\" cannot be loaded: it is damaged or incomplete.";
    static char16_t shown[160];
    const size_t units = std::min(text.size(), std::size(shown) - 1);
    std::memcpy(shown, text.data(), units * sizeof(char16_t));
    shown[units] = 0;
    return shown;
}

static UiPageHandlers boxHandlers;
static const bool boxHandlersReady = [] {
    boxHandlers = UiPageHandlers_Make(nullptr, nullptr, [](UiNode*) -> uint8_t { return 1; }, nullptr,
                                      [](UiNode*) -> int32_t { return 8; });
    return true;
}();

void MessageBox_Install() {
    if (MessageBoxKinds.panel == nullptr || MessageBoxKinds.textBlock == nullptr || MessageBoxKinds.pushButton == nullptr) {
        return;
    }
    void* block = nullptr;
    if (ArenaHooks.Alloc(kMessageBoxTemplateBytes, &block) != 0) return;
    liveBlock = block;
    buildTemplate();
    ErrorHook_Report = [](uintptr_t value, uint32_t flag) { return MessageBox_Show(value, flag); };
}

// A value of 256 or more is a text only when it names readable memory above
// the first 64 KiB (as the fatal path reads it); else it is shown as a number.
static const char16_t* textOf(uintptr_t value) {
    static char16_t numberText[32];
    if (value < 256) {
        char16_t* text = TextResource_Get(static_cast<TextId>(value));
        if (text != nullptr) {
            for (uint32_t i = 0; i < 4; ++i) RichText_BindPlaceholder(i, ErrorDetailText[i], text);
            return text;
        }
    } else if (value >= 0x10000 && Diagnostics_IsMemoryCommitted(reinterpret_cast<const void*>(value), 2)) {
        return reinterpret_cast<const char16_t*>(value);
    }
    char digits[32];
    snprintf(digits, sizeof digits, "error %llu", static_cast<unsigned long long>(value));
    for (int i = 0; i < 32; ++i) {
        numberText[i] = static_cast<char16_t>(digits[i]);
        if (digits[i] == 0) break;
    }
    return numberText;
}

MessageBoxMargins MessageBox_Margins() {
    // The frame's sides: its corners (window images 16 to 19) and edges (20
    // to 23); the right and bottom edges lie inside the corner's size.
    int32_t side = 0, band = 0;
    for (uint32_t image = 16; image <= 23; ++image) {
        if (image != 20 && image != 23) side = std::max(side, UiWindowImage_Width(image));
        if (image != 21 && image != 22) band = std::max(band, UiWindowImage_Height(image));
    }
    MessageBoxMargins m{};
    m.left = m.right = side + kMessageBoxGap;
    m.top = band + kMessageBoxGap;
    m.buttonRight = side + kMessageBoxGap;
    m.buttonBottom = band + kMessageBoxGap;
    m.bottom = m.buttonBottom + kMessageBoxButtonHeight + kMessageBoxGap;
    return m;
}

// The node that held the focus goes on holding it when it is still on an
// open page and can take it; else the focus stays where the close put it.
static void restoreFocus(uint32_t before) {
    UiNode* node = before == kUiNone || before == 0 ? nullptr : UiNode_At(before);
    if (node == nullptr || node == UiNode_At(UiFocusNode)) return;
    if (!Diagnostics_IsMemoryCommitted(node, sizeof(UiNode))) return;
    if (!UiPage_IsOpen(UiNode_Root(node))) return;
    if ((node->state & kUiDisabled) != 0 || (node->state & (kUiTabStop | kUiFocusable)) == 0) return;
    UiFocus_Set(node);
}

// Shows the box with `text` and runs the nested loop until a button closes
// it (or its page is closed by other means). A question (yes and no caption
// ids, both non-zero) has two buttons: yes at the left, no at the right and
// first in the chain, so that it takes the focus. For a question, true when
// its first button (yes) closed it; else false.
static bool runBox(const char16_t* text, uint32_t yesCaption, uint32_t noCaption) {
    const bool question = yesCaption != 0 && noCaption != 0;
    uint32_t* textField = reinterpret_cast<uint32_t*>(boxTemplate + 88 + 84);
    *textField = Ptr32_FromPointer(text);
    reinterpret_cast<uint32_t*>(nodeAt(boxTemplate, 180) + 1)[1] = question ? yesCaption : captionText();
    reinterpret_cast<uint32_t*>(nodeAt(boxTemplate, kMessageBoxSecondButton) + 1)[1] = question ? noCaption : 0;
    // The chain: the text, (the question's no,) the first button.
    nodeAt(boxTemplate, 88)->nextSibling = question ? kMessageBoxSecondButton : 180;
    nodeAt(boxTemplate, kMessageBoxSecondButton)->nextSibling = question ? 180 : kUiNone;
    nodeAt(boxTemplate, 180)->kindFlags = question ? 0 : 0xC;
    std::memcpy(liveBlock, boxTemplate, kMessageBoxTemplateBytes);
    uint8_t* live = static_cast<uint8_t*>(liveBlock);
    const MessageBoxMargins m = MessageBox_Margins();
    UiNode* textNode = nodeAt(live, 88);
    textNode->leftOffset = m.left;
    textNode->topOffset = m.top;
    textNode->rightOffset = -m.right;
    textNode->bottomOffset = -m.bottom;
    UiNode* buttonNode = nodeAt(live, 180);
    buttonNode->rightOffset = -m.buttonRight;
    buttonNode->bottomOffset = -m.buttonBottom;
    if (question) {
        UiNode* noNode = nodeAt(live, kMessageBoxSecondButton);
        noNode->rightOffset = -m.buttonRight;
        noNode->bottomOffset = -m.buttonBottom;
        noNode->leftOffset = noNode->rightOffset - kMessageBoxButtonWidth;
        noNode->topOffset = noNode->bottomOffset - kMessageBoxButtonHeight;
        buttonNode->rightOffset = noNode->leftOffset - kMessageBoxGap;
    }
    buttonNode->leftOffset = buttonNode->rightOffset - kMessageBoxButtonWidth;
    buttonNode->topOffset = buttonNode->bottomOffset - kMessageBoxButtonHeight;
    uint64_t laid = RichText_BeginStream(0x20001, text, kMessageBoxWidth - m.left - m.right);
    const int32_t textHeight = static_cast<int32_t>(laid >> 32);
    const int32_t height = m.top + textHeight + m.bottom;
    UiNode* box = nodeAt(live, 0);
    box->topOffset = -(height / 2);
    box->bottomOffset = height - height / 2;
    // The focus goes back where it was when the box closes: closing a page
    // hands it to the first control of the page below, which is not the one
    // the player left.
    const uint32_t focusBefore = UiFocusNode;
    boxOpen = true;
    pressedSecond = false;
    UiPage_Open(&boxHandlers, static_cast<UiNode*>(liveBlock));
    UiPointer_ClearCapture();
    UiPointer_FlushCapture();
    if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(0);
    MessageBoxPressCount = 0;
    // The box also ends when its page was closed by other means.
    while (MessageBoxPressCount == 0 && UiPage_IsOpen(static_cast<UiNode*>(liveBlock))) {
        UiRedraw_InvalidateAllPages();
        UiFrame_RunNested();
    }
    const bool answeredYes = MessageBoxPressCount != 0 && !pressedSecond;
    boxOpen = false;
    restoreFocus(focusBefore);
    return question ? answeredYes : false;
}

uintptr_t MessageBox_Show(uintptr_t value, uint32_t flag) {
    if ((flag & 0xFF) == 0) return value;
    if (liveBlock == nullptr) {
        if (ErrorHook_Fatal != nullptr) ErrorHook_Fatal(value, 1);
        return value;
    }
    // The live block belongs to the open box: a second report waits for no
    // second box and leaves the first one untouched.
    if (boxOpen) {
        Log_Write("MessageBox_Show: a message box is open, report 0x%llX only logged", static_cast<unsigned long long>(value));
        return value;
    }
    runBox(textOf(value), 0, 0);
    return value;
}

uint8_t MessageBox_Ask(const char16_t* question, uint32_t yesCaption, uint32_t noCaption) {
    if (question == nullptr || yesCaption == 0 || noCaption == 0) return 0;
    // Without a box, or with one open, nobody can answer: the answer is no.
    if (liveBlock == nullptr || boxOpen) {
        Log_Write("MessageBox_Ask: no box can be shown, \"%ls\" answered no", question);
        return 0;
    }
    return runBox(question, yesCaption, noCaption) ? 1 : 0;
}
