// What the program drew as text, read back from the glyph draws: the two
// interface fonts draw every glyph as an image of their gfx asset (image j is
// character j) through Draw2dSlots.DrawImageModulated, so a link chained into
// that slot sees each glyph with its place, whatever page, window, tooltip or
// message box drew it. Glyphs are joined into runs (one line of one text) in
// the order they are drawn; the drop shadow's pass is left out.
//
// Reading the drawn glyphs rather than the text lookup is what makes the
// check hold: a text looked up but never shown does not count, and a text
// built by the program itself (a number formatted into a message) does.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Chains the recorder into the draw slot again when the slot changed (a
// renderer or mode switch fills the slots anew); call once a frame.
void DrawnText_Chain();
// One run: its characters (above 0x7F as '?'), where its first glyph was
// drawn, the box its glyphs' ink covers (right and bottom exclusive), the
// characters it drew with a glyph image that covers no pixel (a letter the
// font lacks shows as a gap; the spaces are left out), and whether the clip
// cut it at its left or right: a glyph whose ink crosses the clip's side, or
// one left out beside the clip on a line the clip shows; and each
// character's image box across (its left and right, blanks too), where a
// gap between two boxes parts two texts drawn on one line. A glyph whose
// ink starts inside the ink its run has reached starts a run of its own
// (a text drawn over another).
struct DrawnRun {
    std::string text;
    int32_t x, top;
    int32_t left, right, bottom;
    std::vector<uint32_t> blank;
    bool cut = false;
    // Whether it shows an ellipsis (U+2026 or the Latin-1 fonts' 133
    // anywhere, or three full stops at its end, as drawn so far): the mark
    // of a text cut short to fit its room.
    bool ellipsis = false;
    std::vector<std::pair<int32_t, int32_t>> glyphs;
    // The rows its letters' ink covers, bottom exclusive (equal: none): a
    // glyph's image keeps blank rows above and below its letter.
    int32_t inkTop = 0, inkBottom = 0;
    // Where each character of `text` was drawn: the middle of its glyph's
    // ink (its place for a space), so that a run joined over two cells of a
    // table can be told apart by column.
    std::vector<int32_t> centres;
};
// The runs drawn since the last call, in drawing order; empties the record.
std::vector<DrawnRun> DrawnText_Take();
// True when `run` holds a text page's stand-in: the sample pages fill every
// string they do not give a text with "<page name> <number>" ("menue 164",
// "winclass 0", "error 12 (Fehler)"), and the message box shows a number it
// has no text for as "error <number>". The page names are the file names of
// the "texte" folder; a real text never holds one in lower case before a
// digit, but for the refused network's "socket error <number>".
bool DrawnText_IsPlaceholder(const std::string& run);
