// The built-in text tables, reached by id through the text lookup: a sample
// of rows of every table compared unit for unit in both languages, the
// column rules, the ids that are not built in, and the level lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/text_tables.h"
#include "tests/data/text_support.h"

namespace {

using namespace text_test;

// The command unit that opens many labels.
const std::u16string C3 = u"\u8003";

// Keeps whole 16-bit units, unlike the fixture's Text, which cuts each unit to its low byte.
// Through Text the opening unit 0x8003 would come back as 0x03, so a wrong high byte would go
// unnoticed. A failed lookup gives "<missing>", so the comparison fails without reading a null
// pointer.
std::u16string Lookup(TextId id) {
    char16_t* text = nullptr;
    return TextResource_Lookup(id, &text) ? std::u16string(text) : u"<missing>";
}

// The strings are owned copies, so a row can hold the result of joining C3 with a literal.
struct Row {
    TextId id;
    std::u16string english;
    std::u16string german;
};

using TextTablesTest = TextTest;

TEST_F(TextTablesTest, SampleRowsOfEveryTableInBothLanguages) {
    const std::vector<Row> rows = {
        {0x7F0000, u"Display mode:", u"Anzeigemodus:"},
        {0x7F0002, C3 + u"Borderless", C3 + u"Vollbildfenster"},
        {0x7F0012, C3 + u"60 fps", C3 + u"60 Bilder/s"},
        {0x7F0016, u"3D edges and UI scale only work with Vulkan", u"3D-Kanten und UI-Skalierung wirken nur mit Vulkan"},
        {0x7F0031, u"Source code", u"Quellcode"},
        {0x7F0019, u"Completed - can be played again. Takes over the units from mission %u (%s).",
         u"Abgeschlossen - erneut spielbar. Übernimmt Einheiten aus Mission %u (%s)."},
        {0x7F001E, u"Needs the units from mission %u (%s) - win mission %u.",
         u"Benötigt die Einheiten aus Mission %u (%s) - Mission %u gewinnen."},
        {0x7F0021, u"Unit carry-over", u"Einheitenübernahme"},
        {0x7F0023, u"The Dravenor", u"Die Dravenor"},
        {0x7F002F, C3 + u"Automatic", C3 + u"Automatisch"},
        {0x7F0032, u"Key bindings", u"Tastenbelegung"},
        {0x7F0043, u"Cycle the info line (frame rate, camera, memory)",
         u"Infozeile weiterschalten (Bildrate, Kamera, Speicher)"},
        {0x7F0064, u"Adjust a slider (with Ctrl to its end)", u"Schieberegler verstellen (mit Strg bis zum Anschlag)"},
        {0x7F0069, u"Press a key... (Esc: cancel)", u"Taste drücken... (Esc: abbrechen)"},
        {0x7F0072, u"Objective display on/off", u"Ziel-Anzeige ein/aus"},
        {0x7F0073, C3 + u"Deutsch", C3 + u"Deutsch"},
        {0x7F0075, C3 + u"Français", C3 + u"Français"},
        {0x7F0077, C3 + u"Español", C3 + u"Español"},
        {0x7F0078, C3 + u"Improved pathfinding", C3 + u"Verbesserte Wegfindung"},
        {0x7F007C, u"Like the original: additions off, bug fixes stay",
         u"Wie das Original: Neuerungen aus, Fehlerbehebungen bleiben"},
        {0x7F007D, u"Original Qorvane: the original keys apply; editing locked",
         u"Original Qorvane: die Originaltasten gelten; Bearbeiten gesperrt"},
        {0x7F007E, u"Improved pathfinding", u"Verbesserte Wegfindung"},
        {0x7F007F, u"Show objective", u"Ziel anzeigen"},
        {0x7F0080, u"Autosave", u"Automatisch speichern"},
        {0x7F0085, C3 + u"Record games for bug reports", C3 + u"Partien für Fehlerberichte aufzeichnen"},
        {0x7F0086, u"Record games for bug reports", u"Partien für Fehlerberichte aufzeichnen"},
        {0x7F0088, u"High resolution font", u"Hochaufgelöste Schrift"},
        {0x7F013F, C3 + u"Show objective", C3 + u"Ziel anzeigen"},
        {0x7F0100, u"Objective:", u"Ziel:"},
        {0x7F0102, u"Destroy all enemy buildings", u"Alle feindlichen Gebäude zerstören"},
        {0x7F0112, u"%s (+%u more)", u"%s (+%u weitere)"},
        {0x7F011A, u"%u %% / %u %%", u"%u %% / %u %%"},
        {0x7F011B, u"%u:%02u left", u"Noch %u:%02u"},
        {0x7F011D, u"Stop the Tritium extraction of %s", u"Tritium-Förderung von %s stoppen"},
        {0x7F0200, u"Build a base, destroy all enemies", u"Basis aufbauen, alle Gegner vernichten"},
        {0x7F020A, u"Build 2 HQs, 4 power plants and 3 xenite mines",
         u"Bauen: 2 Hauptquartiere, 4 Kraftwerke, 3 Xenitminen"},
        {0x7F0215, u"Eliminate the Golrath outpost", u"Golrathischen Außenposten ausschalten"},
        {0x7F021C, u"Destroy all xenite silos and tritium tanks", u"Alle Xenit-Silos und Tritium-Tanks zerstören"},
        {0x7F0223, u"Destroy the secret research site (laser coil)",
         u"Geheime Forschungsanlage (Laserspule) zerstören"},
    };
    // The key-binding labels have a flag of their own, so each pass sets it along with the
    // language. Without that, rows such as 0x7F0032 would show whatever the flag last said.
    for (bool german : {false, true}) {
        TextLanguage_Select(german ? 49 : 44);
        TextResource_SetKeyBindingEnglish(!german);
        for (const Row& row : rows) {
            // All rows share one expectation, so the trace names the id in hex, as the table
            // writes it, and the language of the pass.
            SCOPED_TRACE(testing::Message() << std::hex << row.id << (german ? " de" : " en"));
            EXPECT_EQ(Lookup(row.id), german ? row.german : row.english);
        }
    }
}

// The steps build on each other: the slot texts set under English are not set again before the
// German checks.
TEST_F(TextTablesTest, ColumnRulesAndSlotRows) {
    TextLanguage_Select(44);
    // Rows the English column lacks come from the German one.
    TextResource_WidenToSlot("widened");
    // The row is the id's offset in its table: 0x7F0017 - 0x7F0000 = 0x17 = 23.
    EXPECT_EQ(Text(0x7F0017), "widened") << "row 23 in English is the slot text";
    TextResource_SetSlotText(u"single");
    EXPECT_EQ(Text(0x7F0030), "single");
    TextResource_SetIndexedSlotText(5, u"five");
    EXPECT_EQ(Text(0x7F002D), "five");
    TextLanguage_Select(49);
    EXPECT_EQ(Text(0x7F0017), "widened") << "the same buffer in both languages";
    EXPECT_EQ(Text(0x7F002D), "five");

    // The key-binding labels follow their own flag, not the language.
    TextResource_SetKeyBindingEnglish(true);
    // German is still selected here and English right after, each time with the flag saying the
    // opposite. A label that followed the language would fail both checks.
    EXPECT_EQ(Text(0x7F0032), "Key bindings");
    TextLanguage_Select(44);
    TextResource_SetKeyBindingEnglish(false);
    EXPECT_EQ(Text(0x7F0032), "Tastenbelegung");

    // Objective lines follow TextLanguage_IsGerman like the other tables.
    EXPECT_EQ(Text(0x7F0201), "Research, attack and destroy all enemies");
}

TEST_F(TextTablesTest, IdsThatAreNotBuiltInGoToTheOtherSources) {
    // The lambda below captures nothing, so it can reach this list only because it is static. A
    // static list also outlives one run of the test, hence the clear.
    static std::vector<TextId> asked;
    asked.clear();
    CustomMapHook_LookupText = [](TextId id, char16_t** text) {
        asked.push_back(id);
        // The caller reads the text after the hook has returned, so the array must be static too.
        static char16_t custom[] = u"custom";
        *text = custom;
        return true;
    };
    // Several of these lie just past a built-in row checked above: 0x7F0089 follows 0x7F0088,
    // 0x7F011E follows 0x7F011D and 0x7F0224 follows 0x7F0223.
    for (TextId id : {0x7F0081u, 0x7F0084u, 0x7F0089u, 0x7F00FFu, 0x7F011Eu, 0x7F0224u, 0x7F02FFu}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Text(id), "custom");
    }
    EXPECT_EQ(asked.size(), 7u);
    // The texts are dropped, since only the count matters: it must stay at 7.
    for (TextId id : {0x7F0000u, 0x7F0080u, 0x7F0085u, 0x7F013Fu, 0x7F0223u}) Text(id);
    EXPECT_EQ(asked.size(), 7u) << "built-in ids never reach the custom map";
}

TEST_F(TextTablesTest, LevelObjectiveIdForAFileAndItsCampaignBit) {
    // Name and bit must both fit: t00_tut gives row 0 with bit 1 but -1 with bit 2, while
    // eisigehöhen is found with either. Folders, letter case (ö and Ö too) and a missing extension
    // make no difference, and the dot in "dir.v2" must not be taken for the start of an extension.
    // Names one letter longer or shorter give -1, as do a null path and bits 31 and 32, on either
    // side of the end of a 32-bit mask.
    const struct {
        const char16_t* path;
        uint32_t bit;
        int32_t id;
    } cases[] = {
        {u"level\\t00_tut.lev", 1, 0x7F0200},
        {u"LEVEL\\T00_TUT.LEV", 1, 0x7F0200},
        {u"level/s25_finale.lev", 1, 0x7F0200 + 26},
        {u"c:\\dir.v2\\s17_heftig", 1, 0x7F0200 + 19},
        {u"eisigehöhen.lev", 2, 0x7F0200 + 28},
        {u"EISIGEHÖHEN.LEV", 1, 0x7F0200 + 28},
        {u"l02_gebirgsjäger", 2, 0x7F0200 + 34},
        {u"ersterkontakt.lev", 0, -1},
        {u"t00_tut.lev", 2, -1},
        {u"t00_tut2.lev", 1, -1},
        {u"t00_tu.lev", 1, -1},
        {u"t00_tut", 31, -1},
        {u"s1\u00D7_x.lev", 1, -1},
        {nullptr, 1, -1},
        {u"t00_tut.lev", 32, -1},
    };
    for (const auto& c : cases) {
        // Narrow turns the null path into an empty string, so that case can be traced as well.
        SCOPED_TRACE(Narrow(c.path));
        EXPECT_EQ(LevelObjectiveText_IdForFile(c.path, c.bit), c.id);
    }
}

TEST_F(TextTablesTest, SpecialTitlesOnlyWhileTheLevelPageIsGerman) {
    EXPECT_EQ(TextResource_SpecialLevelTitleId(u"tutorial"), -1) << "no level page";
    // The page holds both languages, so the later switch to 44 changes the language while the page
    // stays loaded. The test stops here if parsing fails, because the checks below need the page.
    ASSERT_TRUE(Parse(34, StrPage_Write({{49, {u"Titel"}}, {44, {u"Title"}}})));
    TextLanguage_Select(49);
    EXPECT_EQ(TextResource_SpecialLevelTitleId(u"TUTORIAL"), 0x7F0022);
    EXPECT_EQ(TextResource_SpecialLevelTitleId(u"hansolo"), 0x7F0023);
    EXPECT_EQ(TextResource_SpecialLevelTitleId(u"Nimm2"), 0x7F0024);
    EXPECT_EQ(TextResource_SpecialLevelTitleId(u"luke"), 0x7F0025);
    // The whole name has to match; starting with "luke" is not enough.
    EXPECT_EQ(TextResource_SpecialLevelTitleId(u"lukes"), -1);
    EXPECT_EQ(TextResource_SpecialLevelTitleId(nullptr), -1);
    TextLanguage_Select(44);
    EXPECT_EQ(TextResource_SpecialLevelTitleId(u"tutorial"), -1) << "English level page";
}

}  // namespace
