// The built-in text tables. Every text is written as the program shows it;
// a leading unit 0x8003 is the rich-text command 3 that the UI's text
// drawing reads.
#include "data/text_tables.h"

#include <cstddef>

#include "core/text.h"

namespace {

// Rows are found by id in a linear scan, not by position, because the option ids have gaps:
// 0x7F0078 to 0x7F007D, then 0x7F0085, 0x7F0087 and 0x7F013F. The order of the rows therefore does
// not matter, but an id listed twice would only ever give its first row.
struct OptionRow {
    uint32_t id;
    // Both columns are pointers to writable arrays, since the getters return char16_t*. A caller
    // receives the table's own storage, not a copy, so a write through the pointer changes the
    // text for every later reader.
    char16_t* english;
    char16_t* german;
};

// The position of a row is part of its id: LevelObjectiveText_IdForFile returns
// kLevelObjectiveFirstId plus the row index. Inserting or moving a row renumbers the ones after
// it.
struct LevelObjectiveRow {
    // It must be lower case because the comparison lowers the file's letters but takes this side
    // as it stands. A capital here would make the row unreachable.
    const char16_t* level;  // file name without extension, lower case
    // Tested as mask & (1 << bit). 0x2 accepts bit 1 alone; 0x6 accepts bits 1 and 2. A mask of 0
    // would hide the row from the file search while its text stayed readable by row.
    uint32_t mask;          // campaign bits in which the row applies
    char16_t* english;
    char16_t* german;
};

// Maps a campaign name to the id of a built-in title. The four ids used, 0x7F0022 to 0x7F0025,
// have the low parts 34 to 37, which are the settings rows "Tutorial", "The Dravenor", "Dovaziv"
// and "Pirates".
struct SpecialTitleRow {
    const char16_t* name;
    int32_t id;
};

// clang-format off
static char16_t settingsEn0[] = u"Display mode:";
// The number in each array's name is its row in settingsEnglish and settingsGerman. The numbers
// that are left out (23, 38 to 45, 48 and 49) are rows answered from the text slots or from the
// source-site labels, so they have no array here.
static char16_t settingsDe0[] = u"Anzeigemodus:";
// The leading unit 0x8003 is part of the text and counts as its first unit. Code that wants the
// bare words has to step over it; code that overwrites the first unit replaces the command, not a
// letter.
static char16_t settingsEn1[] = u"\u8003Window";
static char16_t settingsDe1[] = u"\u8003Fenster";
static char16_t settingsEn2[] = u"\u8003Borderless";
static char16_t settingsDe2[] = u"\u8003Vollbildfenster";
static char16_t settingsEn3[] = u"\u8003Fullscreen";
static char16_t settingsDe3[] = u"\u8003Vollbild";
static char16_t settingsEn4[] = u"Display";
static char16_t settingsDe4[] = u"Anzeige";
static char16_t settingsEn5[] = u"Display settings";
static char16_t settingsDe5[] = u"Anzeigeeinstellungen";
static char16_t settingsEn6[] = u"Advanced";
static char16_t settingsDe6[] = u"Erweitert";
static char16_t settingsEn7[] = u"Advanced settings";
static char16_t settingsDe7[] = u"Erweiterte Einstellungen";
static char16_t settingsEn8[] = u"3D edges:";
static char16_t settingsDe8[] = u"3D-Kanten:";
static char16_t settingsEn9[] = u"\u8003Smooth";
static char16_t settingsDe9[] = u"\u8003Glatt";
static char16_t settingsEn10[] = u"\u8003Original";
// The German entry is needed even where the words are the same in both languages. A missing
// English entry falls back to the German column, but a missing German entry has nothing behind it
// and the getter would return null.
static char16_t settingsDe10[] = u"\u8003Original";
static char16_t settingsEn11[] = u"UI scale:";
static char16_t settingsDe11[] = u"UI-Skalierung:";
static char16_t settingsEn12[] = u"\u8003Auto";
static char16_t settingsDe12[] = u"\u8003Auto";
static char16_t settingsEn13[] = u"\u80031x";
static char16_t settingsDe13[] = u"\u80031x";
static char16_t settingsEn14[] = u"\u80032x";
static char16_t settingsDe14[] = u"\u80032x";
static char16_t settingsEn15[] = u"\u80033x";
static char16_t settingsDe15[] = u"\u80033x";
static char16_t settingsEn16[] = u"Frame rate limit:";
static char16_t settingsDe16[] = u"Bildratenbegrenzung:";
static char16_t settingsEn17[] = u"\u8003Off";
static char16_t settingsDe17[] = u"\u8003Aus";
static char16_t settingsEn18[] = u"\u800360 fps";
static char16_t settingsDe18[] = u"\u800360 Bilder/s";
static char16_t settingsEn19[] = u"\u8003120 fps";
static char16_t settingsDe19[] = u"\u8003120 Bilder/s";
static char16_t settingsEn20[] = u"\u8003144 fps";
static char16_t settingsDe20[] = u"\u8003144 Bilder/s";
static char16_t settingsEn21[] = u"\u8003VSync";
static char16_t settingsDe21[] = u"\u8003VSync";
static char16_t settingsEn22[] = u"3D edges and UI scale only work with Vulkan";
static char16_t settingsDe22[] = u"3D-Kanten und UI-Skalierung wirken nur mit Vulkan";
// Row 23 is skipped: SettingsLabel_Get answers it from TextSlotWidened in either language.
static char16_t settingsEn24[] = u"Completed - can be played again.";
static char16_t settingsDe24[] = u"Abgeschlossen - erneut spielbar.";
// The values are the mission's number and then its name. The German text takes them in the same
// order, so one argument list serves both; a translation that swapped %u and %s would pair a
// number with a string.
static char16_t settingsEn25[] = u"Completed - can be played again. Takes over the units from mission %u (%s).";
static char16_t settingsDe25[] = u"Abgeschlossen - erneut spielbar. \u00DCbernimmt Einheiten aus Mission %u (%s).";
static char16_t settingsEn26[] = u"Unlocked";
static char16_t settingsDe26[] = u"Freigeschaltet";
static char16_t settingsEn27[] = u"Unlocked - follows mission %u (%s)";
static char16_t settingsDe27[] = u"Freigeschaltet - folgt auf Mission %u (%s)";
static char16_t settingsEn28[] = u"Unlocked - alternative branch after mission %u (%s)";
static char16_t settingsDe28[] = u"Freigeschaltet - alternativer Zweig nach Mission %u (%s)";
static char16_t settingsEn29[] = u"Locked - follows mission %u (%s)";
static char16_t settingsDe29[] = u"Gesperrt - folgt auf Mission %u (%s)";
// This template takes three values in the order number, name, number, where its neighbours take
// two. Both languages keep that order.
static char16_t settingsEn30[] = u"Needs the units from mission %u (%s) - win mission %u.";
static char16_t settingsDe30[] = u"Ben\u00F6tigt die Einheiten aus Mission %u (%s) - Mission %u gewinnen.";
static char16_t settingsEn31[] = u"In a network game only reachable via mission %u.";
static char16_t settingsDe31[] = u"Im Netzwerkspiel nur \u00FCber Mission %u erreichbar.";
static char16_t settingsEn32[] = u"Mission %u: %s";
static char16_t settingsDe32[] = u"Mission %u: %s";
static char16_t settingsEn33[] = u"Unit carry-over";
static char16_t settingsDe33[] = u"Einheiten\u00FCbernahme";
static char16_t settingsEn34[] = u"Tutorial";
static char16_t settingsDe34[] = u"Tutorial";
static char16_t settingsEn35[] = u"The Dravenor";
static char16_t settingsDe35[] = u"Die Dravenor";
static char16_t settingsEn36[] = u"Dovaziv";
static char16_t settingsDe36[] = u"Dovaziv";
static char16_t settingsEn37[] = u"Pirates";
static char16_t settingsDe37[] = u"Piraten";
// The numbering jumps from 37 to 46 because rows 38 to 45 are the two formatted slots and the six
// indexed slots.
static char16_t settingsEn46[] = u"Language:";
static char16_t settingsDe46[] = u"Sprache:";
static char16_t settingsEn47[] = u"\u8003Automatic";
static char16_t settingsDe47[] = u"\u8003Automatisch";

// As with the settings, the number in the name is the row, here in keyEnglish and keyGerman. There
// are no gaps: rows 0 to 64 all have a text in both languages, so this table needs no fallback.
static char16_t keyEn0[] = u"Key bindings";
static char16_t keyDe0[] = u"Tastenbelegung";
// Rows 1 to 4 are section headings, and the action descriptions start at row 5. They share one
// numbering, so a new action put in the middle would shift every row after it.
static char16_t keyEn1[] = u"In the game";
static char16_t keyDe1[] = u"Allgemein im Spiel";
static char16_t keyEn2[] = u"Units and groups";
static char16_t keyDe2[] = u"Einheiten und Gruppen";
static char16_t keyEn3[] = u"Camera";
static char16_t keyDe3[] = u"Kamera";
static char16_t keyEn4[] = u"Menus and movies";
static char16_t keyDe4[] = u"Men\u00FCs und Filme";
static char16_t keyEn5[] = u"Open the game menu";
static char16_t keyDe5[] = u"Spielmen\u00FC \u00F6ffnen";
static char16_t keyEn6[] = u"Mission objectives on/off";
static char16_t keyDe6[] = u"Missionsziele ein/aus";
static char16_t keyEn7[] = u"Save the game (single player only)";
static char16_t keyDe7[] = u"Spiel speichern (nur Einzelspieler)";
static char16_t keyEn8[] = u"Open the quit menu";
static char16_t keyDe8[] = u"Beenden-Men\u00FC \u00F6ffnen";
static char16_t keyEn9[] = u"Leave the game (not as host)";
static char16_t keyDe9[] = u"Spiel verlassen (nicht als Spielleiter)";
static char16_t keyEn10[] = u"Pause on/off";
static char16_t keyDe10[] = u"Pause ein/aus";
static char16_t keyEn11[] = u"Increase the game speed";
static char16_t keyDe11[] = u"Spielgeschwindigkeit erh\u00F6hen";
static char16_t keyEn12[] = u"Decrease the game speed";
static char16_t keyDe12[] = u"Spielgeschwindigkeit verringern";
static char16_t keyEn13[] = u"Hide/show the side panel";
static char16_t keyDe13[] = u"Seitenleiste aus-/einblenden";
static char16_t keyEn14[] = u"Open the message line";
static char16_t keyDe14[] = u"Nachrichtenzeile \u00F6ffnen";
static char16_t keyEn15[] = u"Message window on/off (network games only)";
static char16_t keyDe15[] = u"Nachrichtenfenster ein/aus (nur Netzwerkspiel)";
static char16_t keyEn16[] = u"Faction score overview on/off";
static char16_t keyDe16[] = u"Punkte\u00FCbersicht der Parteien ein/aus";
static char16_t keyEn17[] = u"Cycle the info line (frame rate, camera, memory)";
static char16_t keyDe17[] = u"Infozeile weiterschalten (Bildrate, Kamera, Speicher)";
static char16_t keyEn18[] = u"Save a screenshot";
static char16_t keyDe18[] = u"Bildschirmfoto speichern";
static char16_t keyEn19[] = u"Go to the current message";
static char16_t keyDe19[] = u"Zur aktuellen Meldung springen";
static char16_t keyEn20[] = u"Return from the message";
static char16_t keyDe20[] = u"Von der Meldung zur\u00FCckkehren";
static char16_t keyEn21[] = u"Select a group";
static char16_t keyDe21[] = u"Gruppe ausw\u00E4hlen";
static char16_t keyEn22[] = u"Add a group to the selection";
static char16_t keyDe22[] = u"Gruppe zur Auswahl hinzuf\u00FCgen";
static char16_t keyEn23[] = u"Store the selection as a group";
static char16_t keyDe23[] = u"Auswahl als Gruppe speichern";
static char16_t keyEn24[] = u"Add the selection to a group";
static char16_t keyDe24[] = u"Auswahl zur Gruppe hinzuf\u00FCgen";
static char16_t keyEn25[] = u"Stop";
static char16_t keyDe25[] = u"Anhalten";
static char16_t keyEn26[] = u"Stop moving only";
static char16_t keyDe26[] = u"Nur Bewegung anhalten";
static char16_t keyEn27[] = u"Cancel the attack";
static char16_t keyDe27[] = u"Angriff abbrechen";
static char16_t keyEn28[] = u"Self-destruct the selection";
static char16_t keyDe28[] = u"Auswahl selbst zerst\u00F6ren";
static char16_t keyEn29[] = u"Select all own airports";
static char16_t keyDe29[] = u"Alle eigenen Flugh\u00E4fen ausw\u00E4hlen";
static char16_t keyEn30[] = u"Unit upgrade page on/off";
static char16_t keyDe30[] = u"Ausbauseite der Einheit ein/aus";
static char16_t keyEn31[] = u"Move the camera left";
static char16_t keyDe31[] = u"Kamera nach links";
static char16_t keyEn32[] = u"Move the camera right";
static char16_t keyDe32[] = u"Kamera nach rechts";
static char16_t keyEn33[] = u"Move the camera up";
static char16_t keyDe33[] = u"Kamera nach oben";
static char16_t keyEn34[] = u"Move the camera down";
static char16_t keyDe34[] = u"Kamera nach unten";
static char16_t keyEn35[] = u"Tilt the camera (-)";
static char16_t keyDe35[] = u"Kamera neigen (-)";
static char16_t keyEn36[] = u"Tilt the camera (+)";
static char16_t keyDe36[] = u"Kamera neigen (+)";
static char16_t keyEn37[] = u"Rotate the camera (-)";
static char16_t keyDe37[] = u"Kamera drehen (-)";
static char16_t keyEn38[] = u"Rotate the camera (+)";
static char16_t keyDe38[] = u"Kamera drehen (+)";
static char16_t keyEn39[] = u"Zoom in";
static char16_t keyDe39[] = u"Heranzoomen";
static char16_t keyEn40[] = u"Zoom out";
static char16_t keyDe40[] = u"Wegzoomen";
static char16_t keyEn41[] = u"Camera to the selection";
static char16_t keyDe41[] = u"Kamera auf die Auswahl";
static char16_t keyEn42[] = u"Camera to the headquarters";
static char16_t keyDe42[] = u"Kamera zum Hauptquartier";
static char16_t keyEn43[] = u"Camera to the last message's location";
static char16_t keyDe43[] = u"Kamera zum Ort der letzten Meldung";
static char16_t keyEn44[] = u"Free camera on/off (no tilt and zoom limits)";
static char16_t keyDe44[] = u"Freie Kamera ein/aus (ohne Neigungs- und Zoomgrenzen)";
static char16_t keyEn45[] = u"Back to the main menu (leave the campaign or network game)";
static char16_t keyDe45[] = u"Zur\u00FCck zum Hauptmen\u00FC (Kampagne oder Netzwerkspiel verlassen)";
static char16_t keyEn46[] = u"Move to the next control";
static char16_t keyDe46[] = u"Zum n\u00E4chsten Bedienelement";
static char16_t keyEn47[] = u"Press the focused button";
static char16_t keyDe47[] = u"Ausgew\u00E4hlte Schaltfl\u00E4che dr\u00FCcken";
static char16_t keyEn48[] = u"Confirm / cancel a dialog";
static char16_t keyDe48[] = u"Dialog best\u00E4tigen / abbrechen";
static char16_t keyEn49[] = u"Move through lists";
static char16_t keyDe49[] = u"In Listen bl\u00E4ttern";
static char16_t keyEn50[] = u"Adjust a slider (with Ctrl to its end)";
static char16_t keyDe50[] = u"Schieberegler verstellen (mit Strg bis zum Anschlag)";
static char16_t keyEn51[] = u"Skip all intro movies";
static char16_t keyDe51[] = u"Alle Intro-Filme \u00FCberspringen";
static char16_t keyEn52[] = u"Skip the intro movie (also a mouse click)";
static char16_t keyDe52[] = u"Intro-Film \u00FCberspringen (auch per Mausklick)";
static char16_t keyEn53[] = u"Skip the end movie";
static char16_t keyDe53[] = u"Endfilm \u00FCberspringen";
static char16_t keyEn54[] = u"Screenshot during the end movie";
static char16_t keyDe54[] = u"Bildschirmfoto im Endfilm";
static char16_t keyEn55[] = u"Press a key... (Esc: cancel)";
static char16_t keyDe55[] = u"Taste dr\u00FCcken... (Esc: abbrechen)";
// The trailing blank belongs to the text, here and in row 58. It separates the message from
// whatever is appended, and it has to stay in both languages.
static char16_t keyEn56[] = u"Key already in use: ";
static char16_t keyDe56[] = u"Taste bereits belegt: ";
static char16_t keyEn57[] = u"Key not allowed";
static char16_t keyDe57[] = u"Taste nicht erlaubt";
static char16_t keyEn58[] = u"Key removed: ";
static char16_t keyDe58[] = u"Belegung entfernt: ";
static char16_t keyEn59[] = u"Default keys restored";
static char16_t keyDe59[] = u"Standardbelegung wiederhergestellt";
static char16_t keyEn60[] = u"Left click: change the key, right click: remove it";
static char16_t keyDe60[] = u"Linksklick: Taste \u00E4ndern, Rechtsklick: Belegung entfernen";
static char16_t keyEn61[] = u"(none)";
static char16_t keyDe61[] = u"(keine)";
static char16_t keyEn62[] = u"Defaults";
static char16_t keyDe62[] = u"Standard";
static char16_t keyEn63[] = u"Back";
static char16_t keyDe63[] = u"Zur\u00FCck";
static char16_t keyEn64[] = u"Objective display on/off";
static char16_t keyDe64[] = u"Ziel-Anzeige ein/aus";

// Each name is written in its own language, so there is a single column and no language flag. The
// order is that of the codes 49, 44, 33, 39, 34 in which text_resource.h lists the languages.
static char16_t languageName0[] = u"\u8003Deutsch";
static char16_t languageName1[] = u"\u8003English";
static char16_t languageName2[] = u"\u8003Fran\u00E7ais";
static char16_t languageName3[] = u"\u8003Italiano";
static char16_t languageName4[] = u"\u8003Espa\u00F1ol";

// The number in these names is the low part of the id in decimal: 120 is 0x78, so the text belongs
// to 0x7F0078, and 319 is 0x13F for 0x7F013F. The leading 0x8003 is required here because
// OptionText_Get also hands out this text from its second unit.
static char16_t optionEn120[] = u"\u8003Improved pathfinding";
static char16_t optionDe120[] = u"\u8003Verbesserte Wegfindung";
static char16_t optionEn121[] = u"\u8003Autosave";
static char16_t optionDe121[] = u"\u8003Automatisch speichern";
static char16_t optionEn122[] = u"\u8003Game saved automatically";
static char16_t optionDe122[] = u"\u8003Spiel automatisch gespeichert";
static char16_t optionEn123[] = u"\u8003Original Qorvane";
static char16_t optionDe123[] = u"\u8003Original Qorvane";
// This text and the next have no leading command, unlike the other options. They must not become
// the source of a shortened id as they stand: skipping one unit would turn "Like" into "ike".
static char16_t optionEn124[] = u"Like the original: additions off, bug fixes stay";
static char16_t optionDe124[] = u"Wie das Original: Neuerungen aus, Fehlerbehebungen bleiben";
static char16_t optionEn125[] = u"Original Qorvane: the original keys apply; editing locked";
static char16_t optionDe125[] = u"Original Qorvane: die Originaltasten gelten; Bearbeiten gesperrt";
static char16_t optionEn133[] = u"\u8003Record games for bug reports";
static char16_t optionDe133[] = u"\u8003Partien f\u00FCr Fehlerberichte aufzeichnen";
static char16_t optionEn135[] = u"\u8003High resolution font";
static char16_t optionDe135[] = u"\u8003Hochaufgel\u00F6ste Schrift";
static char16_t optionEn319[] = u"\u8003Show objective";
static char16_t optionDe319[] = u"\u8003Ziel anzeigen";

// The number is the row in phraseEnglish and phraseGerman. Several rows are templates, and callers
// choose a row without knowing the language, so both versions of a row need the same placeholders
// in the same order.
static char16_t phraseEn0[] = u"Objective:";
static char16_t phraseDe0[] = u"Ziel:";
static char16_t phraseEn1[] = u"Destroy all enemies";
static char16_t phraseDe1[] = u"Alle Gegner vernichten";
static char16_t phraseEn2[] = u"Destroy all enemy buildings";
static char16_t phraseDe2[] = u"Alle feindlichen Geb\u00E4ude zerst\u00F6ren";
// The word order differs between the languages ("Destroy %s", "%s zerstören"), which is why the
// whole sentence is a template rather than a verb with a name appended.
static char16_t phraseEn3[] = u"Destroy %s";
static char16_t phraseDe3[] = u"%s zerst\u00F6ren";
static char16_t phraseEn4[] = u"Eliminate enemy %s";
static char16_t phraseDe4[] = u"Gegner %s ausschalten";
static char16_t phraseEn5[] = u"Eliminate all enemies";
static char16_t phraseDe5[] = u"Alle Gegner ausschalten";
static char16_t phraseEn6[] = u"Collect Xenite";
static char16_t phraseDe6[] = u"Xenit sammeln";
static char16_t phraseEn7[] = u"Collect Tritium";
static char16_t phraseDe7[] = u"Tritium sammeln";
static char16_t phraseEn8[] = u"Raise the Tritium extraction";
static char16_t phraseDe8[] = u"Tritium-F\u00F6rderung steigern";
static char16_t phraseEn9[] = u"Build %s";
static char16_t phraseDe9[] = u"%s bauen";
static char16_t phraseEn10[] = u"Control the territory";
static char16_t phraseDe10[] = u"Gebiet kontrollieren";
static char16_t phraseEn11[] = u"Hold out";
static char16_t phraseDe11[] = u"Durchhalten";
static char16_t phraseEn12[] = u"Keep the Xenite storage small";
static char16_t phraseDe12[] = u"Xenit-Lager klein halten";
static char16_t phraseEn13[] = u"Keep the units together";
static char16_t phraseDe13[] = u"Einheiten zusammenhalten";
static char16_t phraseEn14[] = u"Several objectives (F1)";
static char16_t phraseDe14[] = u"Mehrere Ziele (F1)";
static char16_t phraseEn15[] = u"Objective: see the briefing (F1)";
static char16_t phraseDe15[] = u"Ziel siehe Auftrag (F1)";
// This row and the next join two finished phrases, and row 18 puts a count behind one. With
// "Destroy all enemies" and "Collect Tritium" this one reads "Destroy all enemies and Collect
// Tritium": the inserted parts keep their capitals.
static char16_t phraseEn16[] = u"%s and %s";
static char16_t phraseDe16[] = u"%s und %s";
static char16_t phraseEn17[] = u"%s or %s";
static char16_t phraseDe17[] = u"%s oder %s";
static char16_t phraseEn18[] = u"%s (+%u more)";
static char16_t phraseDe18[] = u"%s (+%u weitere)";
static char16_t phraseEn19[] = u"Units";
static char16_t phraseDe19[] = u"Einheiten";
static char16_t phraseEn20[] = u"Enemy units: %u";
static char16_t phraseDe20[] = u"Gegnerische Einheiten: %u";
static char16_t phraseEn21[] = u"Remaining: %u";
static char16_t phraseDe21[] = u"Verbleibend: %u";
// The two numbers have the same type, so nothing in the template would reveal them being passed in
// the wrong order. Rows 22 to 26 all share this shape of one number, a slash and a second number.
static char16_t phraseEn22[] = u"Xenite %u / %u";
static char16_t phraseDe22[] = u"Xenit %u / %u";
static char16_t phraseEn23[] = u"Tritium %u / %u";
static char16_t phraseDe23[] = u"Tritium %u / %u";
static char16_t phraseEn24[] = u"Tritium %u / %u per minute";
static char16_t phraseDe24[] = u"Tritium %u / %u pro Minute";
static char16_t phraseEn25[] = u"%u / %u";
static char16_t phraseDe25[] = u"%u / %u";
// In printf notation %% stands for one percent sign, so 40 and 75 read "40 % / 75 %". A single %
// would start a new placeholder.
static char16_t phraseEn26[] = u"%u %% / %u %%";
static char16_t phraseDe26[] = u"%u %% / %u %%";
// In printf notation %02u pads to two digits, so 5 and 7 read "5:07 left" and not "5:7 left".
// German moves the word to the front, "Noch 5:07", but still takes minutes before seconds.
static char16_t phraseEn27[] = u"%u:%02u left";
static char16_t phraseDe27[] = u"Noch %u:%02u";
static char16_t phraseEn28[] = u"Destroy enemy %s";
static char16_t phraseDe28[] = u"Gegner %s vernichten";
static char16_t phraseEn29[] = u"Stop the Tritium extraction of %s";
static char16_t phraseDe29[] = u"Tritium-F\u00F6rderung von %s stoppen";

// The level names are file names without folder and extension. A dot in one could never match,
// because the comparison stops at the file name's first dot.
static const char16_t levelName0[] = u"t00_tut";
static char16_t objectiveEn0[] = u"Build a base, destroy all enemies";
static char16_t objectiveDe0[] = u"Basis aufbauen, alle Gegner vernichten";
static const char16_t levelName1[] = u"t01_tut";
static char16_t objectiveEn1[] = u"Research, attack and destroy all enemies";
static char16_t objectiveDe1[] = u"Forschen, angreifen, alle Gegner vernichten";
static const char16_t levelName2[] = u"t02_tut";
// The figures in the objectives are plain wording. Nothing in these tables derives them from the
// level, so a changed goal has to be edited by hand in both languages.
static char16_t objectiveEn2[] = u"Extract tritium and build 2 xenite mines";
static char16_t objectiveDe2[] = u"Tritium f\u00F6rdern und 2 Xenit-Minen bauen";
static const char16_t levelName3[] = u"s01_insel";
static char16_t objectiveEn3[] = u"Expand the base and destroy all enemies";
static char16_t objectiveDe3[] = u"Basis ausbauen und alle Gegner vernichten";
static const char16_t levelName4[] = u"s02_schlucht";
static char16_t objectiveEn4[] = u"Secure the canyon: destroy all enemies";
static char16_t objectiveDe4[] = u"Canyon sichern: alle Gegner vernichten";
static const char16_t levelName5[] = u"s03_erobern";
static char16_t objectiveEn5[] = u"Wipe out the bastion before the spaceport";
static char16_t objectiveDe5[] = u"Bastion vor dem Raumhafen restlos vernichten";
static const char16_t levelName6[] = u"s04_konflikt";
static char16_t objectiveEn6[] = u"Wipe out one of the two enemies";
static char16_t objectiveDe6[] = u"Einen der beiden Gegner vollst\u00E4ndig vernichten";
static const char16_t levelName7[] = u"s05_trigelb";
static char16_t objectiveEn7[] = u"Restore tritium production in the south";
static char16_t objectiveDe7[] = u"Tritium-F\u00F6rderung im S\u00FCden wiederherstellen";
static const char16_t levelName8[] = u"s06_trirot";
static char16_t objectiveEn8[] = u"Restore tritium production in the west";
static char16_t objectiveDe8[] = u"Tritium-F\u00F6rderung im Westen wiederherstellen";
static const char16_t levelName9[] = u"s07_landunt";
static char16_t objectiveEn9[] = u"Take the dam area, wipe out its defenders";
static char16_t objectiveDe9[] = u"Staudamm-Gebiet erobern, Gegner dort vernichten";
static const char16_t levelName10[] = u"s08_instand";
static char16_t objectiveEn10[] = u"Build 2 HQs, 4 power plants and 3 xenite mines";
static char16_t objectiveDe10[] = u"Bauen: 2 Hauptquartiere, 4 Kraftwerke, 3 Xenitminen";
static const char16_t levelName11[] = u"s09_krieg";
static char16_t objectiveEn11[] = u"Take the high plain: destroy all enemies";
static char16_t objectiveDe11[] = u"Hochebene erobern: alle Gegner vernichten";
static const char16_t levelName12[] = u"s10_flug";
static char16_t objectiveEn12[] = u"Secure the crash site: destroy all enemies";
static char16_t objectiveDe12[] = u"Absturzstelle sichern: alle Gegner vernichten";
static const char16_t levelName13[] = u"s11_warn";
static char16_t objectiveEn13[] = u"Destroy all enemy light gun turrets";
static char16_t objectiveDe13[] = u"Alle leichten Gesch\u00FCtzt\u00FCrme des Gegners zerst\u00F6ren";
static const char16_t levelName14[] = u"s12_ueber";
static char16_t objectiveEn14[] = u"Destroy the Golraths (Ilurens optional)";
static char16_t objectiveDe14[] = u"Golrathen vernichten (Ilurer optional)";
static const char16_t levelName15[] = u"s13_kfeuer";
static char16_t objectiveEn15[] = u"Secure tritium production of 240 t";
static char16_t objectiveDe15[] = u"Tritium-F\u00F6rderung von 240 t sichern";
static const char16_t levelName16[] = u"s14_feind";
static char16_t objectiveEn16[] = u"Secure tritium production of 300 t";
static char16_t objectiveDe16[] = u"Tritium-F\u00F6rderung von 300 t sichern";
static const char16_t levelName17[] = u"s15_bombe";
static char16_t objectiveEn17[] = u"Destroy the Golrath tritium pumps within 30 min";
static char16_t objectiveDe17[] = u"Tritium-Pumpen der Golrathen in 30 Min. zerst\u00F6ren";
static const char16_t levelName18[] = u"s16_trommel";
static char16_t objectiveEn18[] = u"Smash the Golrath dravenor army";
static char16_t objectiveDe18[] = u"Dravenorsarmee der Golrathen zerschlagen";
static const char16_t levelName19[] = u"s17_heftig";
// The wording repeats the row before it, but the row is still needed: each level file finds its
// objective through its own name and gets its own id. The separate arrays also keep a write to one
// text out of the other.
static char16_t objectiveEn19[] = u"Smash the Golrath dravenor army";
static char16_t objectiveDe19[] = u"Dravenorsarmee der Golrathen zerschlagen";
static const char16_t levelName20[] = u"s18_flucht";
static char16_t objectiveEn20[] = u"Hold the radar 30 min or destroy the enemy";
static char16_t objectiveDe20[] = u"Radaranlage 30 Min. halten oder Gegner vernichten";
// The names skip s19. Up to s18_flucht the row is the name's number plus 2 (s18 is row 20); from
// here to s25 it is the number plus 1 (s20 is row 21). The row index, not the number in the name,
// is what forms the id.
static const char16_t levelName21[] = u"s20_posten";
static char16_t objectiveEn21[] = u"Eliminate the Golrath outpost";
static char16_t objectiveDe21[] = u"Golrathischen Au\u00DFenposten ausschalten";
static const char16_t levelName22[] = u"s21_marsch";
static char16_t objectiveEn22[] = u"Clear the route: destroy all enemies";
static char16_t objectiveDe22[] = u"Marschroute s\u00E4ubern: alle Gegner vernichten";
static const char16_t levelName23[] = u"s22_laser";
static char16_t objectiveEn23[] = u"Scout the area and destroy all enemies";
static char16_t objectiveDe23[] = u"Gel\u00E4nde erkunden und alle Gegner vernichten";
static const char16_t levelName24[] = u"s23_tritod";
static char16_t objectiveEn24[] = u"Shut down the Golrath tritium production";
static char16_t objectiveDe24[] = u"Tritium-F\u00F6rderung der Golrathen stoppen";
static const char16_t levelName25[] = u"s24_indust";
static char16_t objectiveEn25[] = u"Destroy every Golrath building, walls included";
static char16_t objectiveDe25[] = u"Alle Geb\u00E4ude der Golrathen zerst\u00F6ren, auch Mauern";
static const char16_t levelName26[] = u"s25_finale";
static char16_t objectiveEn26[] = u"Destroy the last Golrath bastion";
static char16_t objectiveDe26[] = u"Letzte Bastion der Golrathen vernichten";
static const char16_t levelName27[] = u"ersterkontakt";
static char16_t objectiveEn27[] = u"Destroy the Golrath radar post in the north";
static char16_t objectiveDe27[] = u"Radarstellung der Golrathen im Norden zerst\u00F6ren";
// The o-umlaut is the single unit 0xF6. A file name with the capital form 0xD6 matches too, since
// lowerUnit adds 32. A name that spells the letter as a plain o with a combining mark does not
// match.
static const char16_t levelName28[] = u"eisigeh\u00F6hen";
static char16_t objectiveEn28[] = u"Destroy all xenite silos and tritium tanks";
static char16_t objectiveDe28[] = u"Alle Xenit-Silos und Tritium-Tanks zerst\u00F6ren";
static const char16_t levelName29[] = u"kometenhagel";
static char16_t objectiveEn29[] = u"Destroy all xenite mines and tritium pumps";
static char16_t objectiveDe29[] = u"Alle Xenit-Minen und Tritium-Pumpen zerst\u00F6ren";
static const char16_t levelName30[] = u"sumpfland";
static char16_t objectiveEn30[] = u"Destroy all Golrath units";
static char16_t objectiveDe30[] = u"Alle Einheiten der Golrathen vernichten";
static const char16_t levelName31[] = u"paradis";
static char16_t objectiveEn31[] = u"Wipe out the Golraths on the island";
static char16_t objectiveDe31[] = u"Golrathen auf der Insel vernichten";
static const char16_t levelName32[] = u"l00_inselkampf";
static char16_t objectiveEn32[] = u"Free the trade routes: destroy all pirates";
static char16_t objectiveDe32[] = u"Handelswege freik\u00E4mpfen: alle Piraten vernichten";
static const char16_t levelName33[] = u"l01_dejavu";
static char16_t objectiveEn33[] = u"Hunt down and destroy all pirates";
static char16_t objectiveDe33[] = u"Piraten stellen und alle vernichten";
// The a-umlaut works the same way: 0xC4 in a file name is lowered to the 0xE4 stored here.
static const char16_t levelName34[] = u"l02_gebirgsj\u00E4ger";
static char16_t objectiveEn34[] = u"Wipe out the pirate camp in the mountains";
static char16_t objectiveDe34[] = u"Piratenlager in den Bergen vernichten";
static const char16_t levelName35[] = u"l03_dasnest";
static char16_t objectiveEn35[] = u"Destroy the secret research site (laser coil)";
static char16_t objectiveDe35[] = u"Geheime Forschungsanlage (Laserspule) zerst\u00F6ren";

// Indexed directly by row, so the null entries must stay to keep the later rows in place. Null
// means that this column has no text of its own, and SettingsLabel_Get then goes on to the
// source-site label or the slot. The fixed size of 50 does not catch a forgotten entry: a short
// list is silently filled up with nulls at the end.
static char16_t* const settingsEnglish[50] = {
    settingsEn0,
    settingsEn1,
    settingsEn2,
    settingsEn3,
    settingsEn4,
    settingsEn5,
    settingsEn6,
    settingsEn7,
    settingsEn8,
    settingsEn9,
    settingsEn10,
    settingsEn11,
    settingsEn12,
    settingsEn13,
    settingsEn14,
    settingsEn15,
    settingsEn16,
    settingsEn17,
    settingsEn18,
    settingsEn19,
    settingsEn20,
    settingsEn21,
    settingsEn22,
    nullptr,
    settingsEn24,
    settingsEn25,
    settingsEn26,
    settingsEn27,
    settingsEn28,
    settingsEn29,
    settingsEn30,
    settingsEn31,
    settingsEn32,
    settingsEn33,
    settingsEn34,
    settingsEn35,
    settingsEn36,
    settingsEn37,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    settingsEn46,
    settingsEn47,
    nullptr,
    nullptr,
};
// Must stay parallel to settingsEnglish. Its null entries stand at rows 23, 38 to 45, 48 and 49,
// exactly the rows that the switch in settingsGermanRow answers before it would read this array,
// so they are placeholders and are not handed out.
static char16_t* const settingsGerman[50] = {
    settingsDe0,
    settingsDe1,
    settingsDe2,
    settingsDe3,
    settingsDe4,
    settingsDe5,
    settingsDe6,
    settingsDe7,
    settingsDe8,
    settingsDe9,
    settingsDe10,
    settingsDe11,
    settingsDe12,
    settingsDe13,
    settingsDe14,
    settingsDe15,
    settingsDe16,
    settingsDe17,
    settingsDe18,
    settingsDe19,
    settingsDe20,
    settingsDe21,
    settingsDe22,
    nullptr,
    settingsDe24,
    settingsDe25,
    settingsDe26,
    settingsDe27,
    settingsDe28,
    settingsDe29,
    settingsDe30,
    settingsDe31,
    settingsDe32,
    settingsDe33,
    settingsDe34,
    settingsDe35,
    settingsDe36,
    settingsDe37,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    settingsDe46,
    settingsDe47,
    nullptr,
    nullptr,
};
// KeyBindingLabel_Get returns these entries without a null check or a fallback to the other
// language, so each row needs an entry in both arrays. A list shorter than 65 would compile and
// give null for the last rows.
static char16_t* const keyEnglish[65] = {
    keyEn0,
    keyEn1,
    keyEn2,
    keyEn3,
    keyEn4,
    keyEn5,
    keyEn6,
    keyEn7,
    keyEn8,
    keyEn9,
    keyEn10,
    keyEn11,
    keyEn12,
    keyEn13,
    keyEn14,
    keyEn15,
    keyEn16,
    keyEn17,
    keyEn18,
    keyEn19,
    keyEn20,
    keyEn21,
    keyEn22,
    keyEn23,
    keyEn24,
    keyEn25,
    keyEn26,
    keyEn27,
    keyEn28,
    keyEn29,
    keyEn30,
    keyEn31,
    keyEn32,
    keyEn33,
    keyEn34,
    keyEn35,
    keyEn36,
    keyEn37,
    keyEn38,
    keyEn39,
    keyEn40,
    keyEn41,
    keyEn42,
    keyEn43,
    keyEn44,
    keyEn45,
    keyEn46,
    keyEn47,
    keyEn48,
    keyEn49,
    keyEn50,
    keyEn51,
    keyEn52,
    keyEn53,
    keyEn54,
    keyEn55,
    keyEn56,
    keyEn57,
    keyEn58,
    keyEn59,
    keyEn60,
    keyEn61,
    keyEn62,
    keyEn63,
    keyEn64,
};
// Row for row the counterpart of keyEnglish. The two are picked by the same index, so an entry
// added or moved in one must be added or moved in the other.
static char16_t* const keyGerman[65] = {
    keyDe0,
    keyDe1,
    keyDe2,
    keyDe3,
    keyDe4,
    keyDe5,
    keyDe6,
    keyDe7,
    keyDe8,
    keyDe9,
    keyDe10,
    keyDe11,
    keyDe12,
    keyDe13,
    keyDe14,
    keyDe15,
    keyDe16,
    keyDe17,
    keyDe18,
    keyDe19,
    keyDe20,
    keyDe21,
    keyDe22,
    keyDe23,
    keyDe24,
    keyDe25,
    keyDe26,
    keyDe27,
    keyDe28,
    keyDe29,
    keyDe30,
    keyDe31,
    keyDe32,
    keyDe33,
    keyDe34,
    keyDe35,
    keyDe36,
    keyDe37,
    keyDe38,
    keyDe39,
    keyDe40,
    keyDe41,
    keyDe42,
    keyDe43,
    keyDe44,
    keyDe45,
    keyDe46,
    keyDe47,
    keyDe48,
    keyDe49,
    keyDe50,
    keyDe51,
    keyDe52,
    keyDe53,
    keyDe54,
    keyDe55,
    keyDe56,
    keyDe57,
    keyDe58,
    keyDe59,
    keyDe60,
    keyDe61,
    keyDe62,
    keyDe63,
    keyDe64,
};
// The index is the row given to LanguageName_Get, and the order has to follow the arrays above:
// row 0 is Deutsch, row 4 Español.
static char16_t* const languageNames[5] = {
    languageName0,
    languageName1,
    languageName2,
    languageName3,
    languageName4,
};
// The index is the row given to ObjectivePhrase_Get. The callers fill the placeholders of a row by
// its meaning, so exchanging two entries would send values to a template of another shape.
static char16_t* const phraseEnglish[30] = {
    phraseEn0,
    phraseEn1,
    phraseEn2,
    phraseEn3,
    phraseEn4,
    phraseEn5,
    phraseEn6,
    phraseEn7,
    phraseEn8,
    phraseEn9,
    phraseEn10,
    phraseEn11,
    phraseEn12,
    phraseEn13,
    phraseEn14,
    phraseEn15,
    phraseEn16,
    phraseEn17,
    phraseEn18,
    phraseEn19,
    phraseEn20,
    phraseEn21,
    phraseEn22,
    phraseEn23,
    phraseEn24,
    phraseEn25,
    phraseEn26,
    phraseEn27,
    phraseEn28,
    phraseEn29,
};
// Parallel to phraseEnglish. A row whose placeholders differ from the English ones would misread
// the values that a caller passes for either language.
static char16_t* const phraseGerman[30] = {
    phraseDe0,
    phraseDe1,
    phraseDe2,
    phraseDe3,
    phraseDe4,
    phraseDe5,
    phraseDe6,
    phraseDe7,
    phraseDe8,
    phraseDe9,
    phraseDe10,
    phraseDe11,
    phraseDe12,
    phraseDe13,
    phraseDe14,
    phraseDe15,
    phraseDe16,
    phraseDe17,
    phraseDe18,
    phraseDe19,
    phraseDe20,
    phraseDe21,
    phraseDe22,
    phraseDe23,
    phraseDe24,
    phraseDe25,
    phraseDe26,
    phraseDe27,
    phraseDe28,
    phraseDe29,
};
// Holds only the ids that have a text of their own. The shortened ids 0x7F007E to 0x7F0080,
// 0x7F0086 and 0x7F0088 are left out on purpose: OptionText_Get derives them from rows here.
// Removing one of the rows 0x7F0078, 0x7F0079, 0x7F0085, 0x7F0087 or 0x7F013F would break its
// shortened id as well.
static const OptionRow optionRows[] = {
    {0x7F0078, optionEn120, optionDe120},
    {0x7F0079, optionEn121, optionDe121},
    {0x7F007A, optionEn122, optionDe122},
    {0x7F007B, optionEn123, optionDe123},
    {0x7F007C, optionEn124, optionDe124},
    {0x7F007D, optionEn125, optionDe125},
    {0x7F0085, optionEn133, optionDe133},
    {0x7F0087, optionEn135, optionDe135},
    {0x7F013F, optionEn319, optionDe319},
};
// Rows 0 to 26 carry mask 0x2 and rows 27 to 35 carry 0x6, so a search with bit 1 sees the whole
// table and one with bit 2 only the last nine rows. Within a search the first matching row wins.
// New rows belong at the end, so that the existing ids keep their values.
static const LevelObjectiveRow levelObjectives[36] = {
    {levelName0, 0x2, objectiveEn0, objectiveDe0},
    {levelName1, 0x2, objectiveEn1, objectiveDe1},
    {levelName2, 0x2, objectiveEn2, objectiveDe2},
    {levelName3, 0x2, objectiveEn3, objectiveDe3},
    {levelName4, 0x2, objectiveEn4, objectiveDe4},
    {levelName5, 0x2, objectiveEn5, objectiveDe5},
    {levelName6, 0x2, objectiveEn6, objectiveDe6},
    {levelName7, 0x2, objectiveEn7, objectiveDe7},
    {levelName8, 0x2, objectiveEn8, objectiveDe8},
    {levelName9, 0x2, objectiveEn9, objectiveDe9},
    {levelName10, 0x2, objectiveEn10, objectiveDe10},
    {levelName11, 0x2, objectiveEn11, objectiveDe11},
    {levelName12, 0x2, objectiveEn12, objectiveDe12},
    {levelName13, 0x2, objectiveEn13, objectiveDe13},
    {levelName14, 0x2, objectiveEn14, objectiveDe14},
    {levelName15, 0x2, objectiveEn15, objectiveDe15},
    {levelName16, 0x2, objectiveEn16, objectiveDe16},
    {levelName17, 0x2, objectiveEn17, objectiveDe17},
    {levelName18, 0x2, objectiveEn18, objectiveDe18},
    {levelName19, 0x2, objectiveEn19, objectiveDe19},
    {levelName20, 0x2, objectiveEn20, objectiveDe20},
    {levelName21, 0x2, objectiveEn21, objectiveDe21},
    {levelName22, 0x2, objectiveEn22, objectiveDe22},
    {levelName23, 0x2, objectiveEn23, objectiveDe23},
    {levelName24, 0x2, objectiveEn24, objectiveDe24},
    {levelName25, 0x2, objectiveEn25, objectiveDe25},
    {levelName26, 0x2, objectiveEn26, objectiveDe26},
    {levelName27, 0x6, objectiveEn27, objectiveDe27},
    {levelName28, 0x6, objectiveEn28, objectiveDe28},
    {levelName29, 0x6, objectiveEn29, objectiveDe29},
    {levelName30, 0x6, objectiveEn30, objectiveDe30},
    {levelName31, 0x6, objectiveEn31, objectiveDe31},
    {levelName32, 0x6, objectiveEn32, objectiveDe32},
    {levelName33, 0x6, objectiveEn33, objectiveDe33},
    {levelName34, 0x6, objectiveEn34, objectiveDe34},
    {levelName35, 0x6, objectiveEn35, objectiveDe35},
};
// The ids are settings rows counted from 0x7F0000: 0x7F0025 is row 37, "Pirates". If those
// settings rows move, these numbers have to move with them.
static const SpecialTitleRow specialTitles[] = {
    {u"tutorial", 0x7F0022},
    {u"hansolo", 0x7F0023},
    {u"nimm2", 0x7F0024},
    {u"luke", 0x7F0025},
};
// clang-format on

// The in-game windows' captions, in the order of InGameCaptionId.
struct CaptionRow {
    // The text is stored in the row itself, not through a pointer. This leaves room for 95 units
    // and the NUL, and a longer literal does not compile. It also keeps the units behind an
    // embedded zero, which the captions with insert commands depend on.
    char16_t english[96];
    char16_t german[96];
};
// Two kinds of placeholder occur: {0} and {1} in ordinary captions, and the insert command 0x8018
// with four data units in the posted lines. Those data units contain zeros, so a plain search for
// the terminating NUL stops inside the command. An octal escape takes up to three digits, so a
// digit from 0 to 7 written straight after a \0 would be swallowed by it.
static CaptionRow inGameCaptions[] = {
    {u"Save the game", u"Spiel speichern"},
    {u"Quit", u"Beenden"},
    {u"Close", u"Schlie\u00dfen"},
    {u"Back", u"Zur\u00fcck"},
    {u"Shading grid and depth", u"Schattenraster und -tiefe"},
    {u"Save", u"Speichern"},
    {u"Save over", u"\u00dcberschreiben"},
    {u"Delete", u"L\u00f6schen"},
    {u"End the level, back to the briefing", u"Level beenden, zur\u00fcck zur Besprechung"},
    {u"Give up: remove all your units", u"Aufgeben: alle eigenen Einheiten entfernen"},
    {u"Leave the network game", u"Netzwerkspiel verlassen"},
    {u"Message", u"Nachricht"},
    {u"Send", u"Senden"},
    {u"Send and close", u"Senden und schlie\u00dfen"},
    {u"Objectives", u"Ziele"},
    {u"Keys", u"Tasten"},
    {u"Notes", u"Notizen"},
    {u"Replace", u"Ersetzen"},
    {u"Cancel", u"Abbrechen"},
    {u"A save named \"{0}\" exists already. Replace it?", u"Ein Spielstand namens \"{0}\" besteht bereits. Ersetzen?"},
    {u"Options", u"Optionen"},
    // The side panel's button that opens the objectives window: the window's
    // own name, so that the button says what it opens.
    {u"Objectives", u"Ziele"},
    // The side panel's tooltips.
    {u"Options, saving and leaving the game (Esc)", u"Optionen, Speichern und Spiel verlassen (Esc)"},
    {u"The mission's objectives and the keys (F1)", u"Ziele der Mission und Tasten (F1)"},
    // A build-list entry's: {0} its design's name.
    {u"{0}: build one (Ctrl+click: cancel one)", u"{0}: bauen (Strg+Klick: Auftrag streichen)"},
    {u"{0}: make one (Ctrl+click: cancel one)", u"{0}: herstellen (Strg+Klick: Auftrag streichen)"},
    {u"{0}: place it (Ctrl+click: sell it)", u"{0}: aufstellen (Strg+Klick: verkaufen)"},
    {u"Offer peace or an alliance, or end it", u"Frieden oder B\u00fcndnis anbieten oder beenden"},
    {u"Group: click selects it, right-click stores the selection", u"Gruppe: Klick w\u00e4hlt sie, Rechtsklick speichert die Auswahl"},
    {u"Heights", u"H\u00f6hen"},
    {u"Materials", u"Materialien"},
    {u"Cells", u"Felder"},
    {u"Resources", u"Rohstoffe"},
    {u"Units", u"Einheiten"},
    {u"Scenery", u"Landschaft"},
    {u"Flatten", u"Einebnen"},
    {u"Raise or lower", u"Heben oder senken"},
    {u"Smooth a cell", u"Ein Feld gl\u00e4tten"},
    {u"Mark cells", u"Felder markieren"},
    {u"Paint", u"Malen"},
    {u"Flood fill", u"F\u00fcllen"},
    {u"Fill up to the border", u"Bis zum Rand f\u00fcllen"},
    {u"Raise or lower a cell", u"Ein Feld heben oder senken"},
    {u"Marker 1", u"Markierung 1"},
    {u"Marker 2", u"Markierung 2"},
    {u"Smooth the whole map", u"Ganze Karte gl\u00e4tten"},
    {u"Smooth the whole map, the other way", u"Ganze Karte anders gl\u00e4tten"},
    {u"Place", u"Setzen"},
    {u"Remove", u"Entfernen"},
    {u"Move and turn", u"Verschieben und drehen"},
    {u"Resource 1", u"Rohstoff 1"},
    {u"Resource 2", u"Rohstoff 2"},
    {u"Material", u"Material"},
    // The network game page.
    {u"The network game {0} is full.", u"Das Netzwerkspiel {0} ist voll."},
    {u"Player", u"Spieler"},
    {u"Upgrades of this unit (F)", u"Verbesserungen dieser Einheit (F)"},
    {u" lost to no enemy: units {0}, buildings {1}", u" ohne Gegner verloren: Einheiten {0}, Geb\u00e4ude {1}"},
    {u"(their own shots or vehicles, deep water, hard landings)",
     u"(eigene Sch\u00fcsse oder Fahrzeuge, tiefes Wasser, harte Landungen)"},
    {u"Lost to no enemy before the game was loaded: units {0}, buildings {1}",
     u"Vor dem Laden des Spiels ohne Gegner verloren: Einheiten {0}, Geb\u00e4ude {1}"},
    // The network's lines, posted as the game's texts are: \u8018 and four
    // zero units are the insert of placeholder 0 (the host's name, its
    // address bound when the line is posted).
    {u"The connection to the host \u8018\0\0\0\0 is lost; the network game is over.",
     u"Die Verbindung zum Spielleiter \u8018\0\0\0\0 ist abgebrochen; das Netzwerkspiel ist beendet."},
    {u"The host \u8018\0\0\0\0 ended the network game.",
     u"Der Spielleiter \u8018\0\0\0\0 hat das Netzwerkspiel beendet."},
    {u"No further upgrades available.", u"Keine weiteren Verbesserungen verf\u00fcgbar."},
    // The number and its unit joined by the blank no line is broken at
    // (command 16).
    {u"\u8018\0\0\0\0\u8010s", u"\u8018\0\0\0\0\u8010s"},
    // A player's name as placeholder 0: dropped because it no longer
    // answered, and removed by the host; then an address.
    {u"\u8018\0\0\0\0 no longer answered and was dropped from the game.",
     u"\u8018\0\0\0\0 antwortete nicht mehr und wurde aus dem Spiel genommen."},
    {u"\u8018\0\0\0\0 was removed from the game by the host.",
     u"\u8018\0\0\0\0 wurde vom Spielleiter aus dem Spiel genommen."},
    {u"No network game answers at \u8018\0\0\0\0.", u"Unter \u8018\0\0\0\0 antwortet kein Netzwerkspiel."},
    {u"Type a game name to create the game.", u"Gib einen Spielnamen ein, um das Spiel zu erstellen."},
    // The upgrade under research with the share done; the waiting start button.
    {u"\u8018\0\0\0\0: \u8018\0\0\1\0%", u"\u8018\0\0\0\0: \u8018\0\0\1\0 %"},
    {u"Researching", u"In Forschung"},
    // The host left the game (placeholder 0 its name); the results page's
    // waits: for the other players, and for the host (its name).
    {u"The host \u8018\0\0\0\0 left the game; the game goes on without the network.",
     u"Der Spielleiter \u8018\0\0\0\0 hat das Spiel verlassen; das Spiel geht ohne Netzwerk weiter."},
    {u"Waiting for the other players to continue.", u"Warten, bis die anderen Spieler fortfahren."},
    {u"Waiting for the host \u8018\0\0\0\0 to continue.", u"Warten, bis der Spielleiter \u8018\0\0\0\0 fortf\u00e4hrt."},
};
// Compares only the number of rows. Two exchanged rows still compile and show the wrong captions,
// so the order has to be kept in step with InGameCaptionId by hand.
static_assert(sizeof inGameCaptions / sizeof inGameCaptions[0] == kInGameCaptionRows, "a caption for every id");

// Row 49 of the settings labels: the link label of the site that hosts the
// project's source, in either language.
static char16_t sourceSiteLabel[] = u"Source code";
// The German counterpart for row 49. It stands outside the two settings arrays, whose entries for
// that row are null, and SettingsLabel_Get picks between the two labels itself.
static char16_t sourceSiteLabelGerman[] = u"Quellcode";

}  // namespace

// The slots are writable buffers with external linkage, zeroed at start, so a slot that was never
// written reads as an empty text. This one is row 23 and holds up to 95 units and the NUL.
char16_t TextSlotWidened[96];
// Row 38, which is id 0x7F0026, one of the two slots that TextResource_FormatSlotText accepts.
// Getters hand out the buffer's address, so a new text also replaces what earlier holders of the
// pointer see.
char16_t TextSlotFormatted[128];
// Row 39, id 0x7F0027, the other slot for formatted text. It is 32 units larger than the first, so
// a text that fits here may not fit there.
char16_t TextSlotFormattedLong[160];
// Rows 40 to 45, ids 0x7F0028 to 0x7F002D, with 63 units and the NUL each. Six separate buffers
// let six texts be shown at once without overwriting one another.
char16_t TextSlotIndexed[6][64];
// Row 48, id 0x7F0030. There is one buffer for this id, so a second text replaces the first.
char16_t TextSlotSingle[64];

// The German column's slot rows.
static char16_t* settingsGermanRow(uint32_t row) {
    // The switch has to come before the array is read, because the array holds null for the slot
    // rows. There is no range check here: the row must already be below the size of
    // settingsGerman, which SettingsLabel_Get ensures with its first test.
    switch (row) {
    case 23:
        return TextSlotWidened;
    case 38:
        return TextSlotFormatted;
    case 39:
        return TextSlotFormattedLong;
    case 40:
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
        // Row 40 is the first buffer, so row 43 gives TextSlotIndexed[3]. The case labels keep the
        // index within 0 to 5.
        return TextSlotIndexed[row - 40];
    case 48:
        return TextSlotSingle;
    case 49:
        return sourceSiteLabel;
    default:
        return settingsGerman[row];
    }
}

// Tries the English column first, then the source-site label, then the German column with its
// slots. Row 24 with german false gives "Completed - can be played again."; row 38 gives
// TextSlotFormatted for either value of the flag, because the slots exist once for both languages.
char16_t* SettingsLabel_Get(uint32_t row, bool german) {
    if (row >= kSettingsLabelRows) return nullptr;
    // The English column has its own row limit. A row beyond it, or one with a null entry, is not
    // an error but falls through to the lines below. An English text that was forgotten therefore
    // shows up in German instead of as a missing text.
    if (!german && row < kSettingsLabelEnglishRows && settingsEnglish[row] != nullptr) return settingsEnglish[row];
    // Row 49 has to be settled before the last line, since its English table entry is null and the
    // fallback takes no language.
    if (row == 49) return german ? sourceSiteLabelGerman : sourceSiteLabel;
    return settingsGermanRow(row);
}

// The flag has the opposite sense of the one in the other getters: true means English here, while
// they take `german`. Passing the wrong one compiles and swaps the languages.
char16_t* KeyBindingLabel_Get(uint32_t row, bool english) {
    if (row >= kKeyBindingLabelRows) return nullptr;
    return english ? keyEnglish[row] : keyGerman[row];
}

// Takes no language flag, because each name is in its own language. A row past the end gives null.
char16_t* LanguageName_Get(uint32_t row) { return row < kLanguageNameRows ? languageNames[row] : nullptr; }

// First resolves the shortened ids through their source option, then searches the table itself.
// The German text of 0x7F0080 comes from 0x7F0079: its array begins with 0x8003, and the address
// one unit further on reads "Automatisch speichern".
char16_t* OptionText_Get(uint32_t id, bool german) {
    // Five ids show another option's text without its leading command unit.
    static const struct {
        // No source is itself a shortened id, so the recursion goes one level deep. A new pair has
        // to keep to that, or the skipped units would add up, and two ids naming each other would
        // never end.
        uint32_t id, source;
    } shortened[] = {{0x7F007E, 0x7F0078}, {0x7F007F, 0x7F013F}, {0x7F0080, 0x7F0079},
                     {0x7F0086, 0x7F0085}, {0x7F0088, 0x7F0087}};
    for (const auto& row : shortened) {
        // The added 1 skips the command unit without copying, so the result points into the source
        // option's array and shares its storage. The source must have a row in optionRows: adding
        // 1 to a null result would give an address that no longer tests as null.
        if (row.id == id) return OptionText_Get(row.source, german) + 1;
    }
    for (const OptionRow& row : optionRows) {
        // Both columns are filled in all rows, so a known id never yields null, whatever the
        // language.
        if (row.id == id) return german ? row.german : row.english;
    }
    // Reached for ids in the gaps, such as 0x7F0081. Null tells the caller that the id has no text
    // here, which differs from an empty text.
    return nullptr;
}

// The result is the row's own array, so it stays valid for the whole run. A caption with {0} or an
// insert command comes back unfilled; filling it is the caller's part.
char16_t* InGameCaption_Get(uint32_t row, bool german) {
    if (row >= kInGameCaptionRows) return nullptr;
    return german ? inGameCaptions[row].german : inGameCaptions[row].english;
}

// Returns the template as it stands, with its %s and %u still in place. Writing the finished
// phrase over it would lose the template for the next call.
char16_t* ObjectivePhrase_Get(uint32_t row, bool german) {
    if (row >= kObjectivePhraseRows) return nullptr;
    return german ? phraseGerman[row] : phraseEnglish[row];
}

// The row is the id minus kLevelObjectiveFirstId, the reverse of what LevelObjectiveText_IdForFile
// returns. The mask is not looked at, so a row can be read whatever the campaign.
char16_t* LevelObjectiveText_Get(uint32_t row, bool german) {
    if (row >= kLevelObjectiveRows) return nullptr;
    return german ? levelObjectives[row].german : levelObjectives[row].english;
}

// Gives the name in the stored lower-case form, without folder or extension. It is const, unlike
// the texts, because the search compares against it.
const char16_t* LevelObjectiveText_LevelName(uint32_t row) {
    return row < kLevelObjectiveRows ? levelObjectives[row].level : nullptr;
}

// 0 for a row past the end has no bit set, so a caller that tests a campaign bit treats it as a
// row that applies nowhere and needs no separate range check.
uint32_t LevelObjectiveText_Mask(uint32_t row) { return row < kLevelObjectiveRows ? levelObjectives[row].mask : 0; }

// A to Z and the Latin-1 capitals (but the multiplication sign) lowered.
static char16_t lowerUnit(char16_t unit) {
    // Capital and small letters lie 32 apart in both ranges: A is 65 and a is 97, 0xD6 becomes
    // 0xF6. 0xD7 is left out because adding 32 would turn the multiplication sign into the
    // division sign 0xF7. The range ends at 0xDE since 0xDF, the sharp s, is already a small
    // letter.
    if ((unit >= u'A' && unit <= u'Z') || (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7)) return unit + 32;
    return unit;
}

// Cuts the folder off the path, then looks for the first row whose mask has the campaign bit and
// whose level name equals the file name up to its first dot. "maps\S01_Insel.lvl" with bit 1 finds
// row 3 and returns kLevelObjectiveFirstId + 3; with bit 2 it returns -1, because that row's mask
// is 0x2.
int32_t LevelObjectiveText_IdForFile(const char16_t* path, uint32_t bit) {
    // A shift by 32 or more is undefined for a 32-bit value, so such a bit is turned away before
    // the mask test.
    if (path == nullptr || bit > 31) return -1;
    // Starts at the path itself, so that a bare file name without any separator works as well.
    const char16_t* name = path;
    for (const char16_t* p = path; *p != 0; ++p) {
        // Both separators count, and the last one wins. A path that ends in a separator leaves an
        // empty name, which matches no row because no level name is empty.
        if (*p == u'/' || *p == u'\\') name = p + 1;
    }
    for (uint32_t row = 0; row < kLevelObjectiveRows; ++row) {
        // The mask is tested before the name, so a row of another campaign is passed over even
        // when its name fits, and the search goes on.
        if ((levelObjectives[row].mask & (1u << bit)) == 0) continue;
        const char16_t* level = levelObjectives[row].level;
        // Counts the units that agree. The loop ends at the file name's NUL or first dot, at the
        // level name's NUL, or at the first difference; the NUL checks keep both reads inside
        // their strings.
        size_t i = 0;
        while (name[i] != 0 && name[i] != u'.' && level[i] != 0 && lowerUnit(name[i]) == level[i]) ++i;
        // Both sides must have ended, or a shared beginning would count as a match. "s01_insel2"
        // stops with the level name used up but a 2 left over; "s01" stops with "_insel" still to
        // come. Only the part before the first dot counts, so "s01_insel.old.lvl" matches too.
        if (level[i] == 0 && (name[i] == 0 || name[i] == u'.')) return static_cast<int32_t>(kLevelObjectiveFirstId + row);
    }
    return -1;
}

// Compares the whole name as given: unlike the level search, it strips neither a folder nor an
// extension. It does not check the language either, so a caller that wants these titles in one
// language only has to test that itself.
int32_t SpecialLevelTitle_Find(const char16_t* name) {
    if (name == nullptr) return -1;
    for (const SpecialTitleRow& row : specialTitles) {
        // A result of 0 means equal. The returned id is not a row number; it has to go through the
        // text lookup to become a text.
        if (Text_CompareNoCase(name, row.name) == 0) return row.id;
    }
    // -1 is also the answer for a null name, so callers need one test for both cases.
    return -1;
}
