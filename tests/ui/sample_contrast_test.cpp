// The contrast of the sample game's texts on the panels they are drawn on,
// as the usual guideline for readable text computes it: the relative
// luminance of each sRGB colour, and (lighter + 0.05) / (darker + 0.05) of
// a pair, at least 4.5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/fixtures/panel_files.h"
#include "tests/fixtures/results_texts.h"
#include "tests/fixtures/window_files.h"
#include "ui/richtext_layout.h"

namespace {

double channel(uint32_t argb, int shift) {
    const double c = static_cast<double>((argb >> shift) & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(uint32_t argb) {
    return 0.2126 * channel(argb, 16) + 0.7152 * channel(argb, 8) + 0.0722 * channel(argb, 0);
}
double contrast(uint32_t a, uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The formula on the guideline's own corner cases.
TEST(SampleContrastTest, TheContrastOfKnownPairs) {
    EXPECT_NEAR(contrast(0xFFFFFFFFu, 0xFF000000u), 21.0, 1e-9);
    EXPECT_NEAR(contrast(0xFF777777u, 0xFFFFFFFFu), 4.48, 0.01);
    EXPECT_NEAR(contrast(0xFF808080u, 0xFF808080u), 1.0, 1e-9);
}

TEST(SampleContrastTest, SampleTextsReadOnTheirPanels) {
    struct Pair {
        std::string what;
        uint32_t text, ground;
    };
    std::vector<Pair> pairs;
    // The grey and white texts of the message windows (chat lines and
    // network messages, in the frontend and in the game) and of the main
    // menu's tooltip, on their inside (window image 123).
    for (uint32_t set : {0u, 1u}) {
        pairs.push_back({"colour set " + std::to_string(set) + " on the message window", TextColourSets[set],
                         kWindowSampleMessageColour});
    }
    // The faction colour names: the faction setup's colour captions on the
    // frontend windows' background (window image 0), and the results page's
    // names on the in-game windows' centre (window panel image 8).
    for (uint32_t c = 0; c < kResultsSampleFactionNames; ++c) {
        pairs.push_back({"colour name " + std::to_string(c) + " on the frontend window", ResultsFixture_NameColour(c),
                         WindowTile_Colour(0)});
        pairs.push_back({"colour name " + std::to_string(c) + " on the in-game window", ResultsFixture_NameColour(c),
                         WindowPanelFixture_ImageColour(8)});
    }
    // The in-game side panel: the gauges' figures, the build lists' prices,
    // queues and progress, the selection info, the chat line and the
    // diplomacy rows draw grey, white, green and red texts (colour sets 0,
    // 1, 4 and 5) on the panel's text areas (panel images 0 to 5, a
    // diplomacy row and a pressed one among them); the rows' faction names
    // in their own colours.
    const uint32_t panelSets[] = {0, 1, 4, 5};
    for (uint32_t image = 0; image < 6; ++image) {
        for (uint32_t set : panelSets) {
            pairs.push_back({"colour set " + std::to_string(set) + " on side panel image " + std::to_string(image),
                             TextColourSets[set], PanelFixture_ImageColour(image)});
        }
    }
    for (uint32_t c = 0; c < kResultsSampleFactionNames; ++c) {
        for (uint32_t image : {4u, 5u}) {
            pairs.push_back({"colour name " + std::to_string(c) + " on diplomacy row image " + std::to_string(image),
                             ResultsFixture_NameColour(c), PanelFixture_ImageColour(image)});
        }
    }
    // The upgrade page's rows (and a pressed one): the upgrade's name in
    // green, its cost in grey or, when the balance does not reach it, red.
    for (uint32_t image : {0u, 1u}) {
        for (uint32_t set : {0u, 4u, 5u}) {
            pairs.push_back({"colour set " + std::to_string(set) + " on upgrade row image " + std::to_string(image),
                             TextColourSets[set], TechFixture_ImageColour(image)});
        }
    }
    // The in-game windows (objectives, options, save, quit, upgrade and
    // results): captions, labels and texts in grey and white on the windows'
    // centre; the lists' rows and the edit fields on the lists' background
    // (window image 122) and a selected row on its selection bar (130 to
    // 133).
    for (uint32_t set : {0u, 1u}) {
        const std::string name = "colour set " + std::to_string(set);
        pairs.push_back({name + " on the in-game window", TextColourSets[set], WindowPanelFixture_ImageColour(8)});
        pairs.push_back({name + " on the lists' background", TextColourSets[set], kWindowSampleListColour});
        for (uint32_t bar = 130; bar <= 133; ++bar) {
            pairs.push_back({name + " on selection bar " + std::to_string(bar), TextColourSets[set],
                             WindowSample_SelectionBarColour(bar)});
        }
    }
    for (const Pair& p : pairs) {
        EXPECT_GE(contrast(p.text, p.ground), 4.5)
            << p.what << std::hex << ": 0x" << p.text << " on 0x" << p.ground;
    }
}

}  // namespace
