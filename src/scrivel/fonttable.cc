// The font table: every font file the library draws with, the family name
// its face reports (how a shaped glyph finds its font index again) and the
// scripts it serves, with the lookups derived from it.
#include <string.h>

#include <algorithm>
#include <initializer_list>

#include "scrivel/fonttable.h"

namespace {

// Holds one compile-time row per font index and answers questions about it: which file to open,
// which family name belongs to an index and the reverse, which font a script starts with, and
// which extra fonts to try next. Path and family queries by index read the rows directly, with a
// process-wide array of replacement paths taking precedence over the row's path. Script and
// family-name queries go through arrays derived from the rows on the first such query and only
// read afterwards. A row's position is its font index, so moving a row changes the answer of every
// query that concerns it.
#define NOTO "/usr/share/fonts/truetype/noto/"
#define WQY "/usr/share/fonts/truetype/wqy/"
// Pastes the name onto GLib's enum prefix, so S(LATIN) becomes G_UNICODE_SCRIPT_LATIN. It is
// undefined again below the table, as are the two directory macros, which rely on adjacent string
// literals being joined into one path.
#define S(name) G_UNICODE_SCRIPT_##name

// A fixed-size list that can be built at compile time, which a std::vector member would not allow
// in a constexpr table. Readers must stop at count: the unused slots are zero, and zero is GLib's
// value for the common script, so walking all six would make every row appear to serve common
// characters.
struct ScriptList {
    GUnicodeScript values[6] = {};
    int count = 0;
    constexpr ScriptList() = default;
    // Copies the braces of a table row into the array and counts them. The longest rows list five
    // scripts; a seventh entry would write past the array, which the compiler rejects because the
    // table is evaluated as a constant expression.
    constexpr ScriptList(std::initializer_list<GUnicodeScript> list) {
        for (GUnicodeScript script : list) values[count++] = script;
    }
};

// One row of the table. Path and family are string literals, so pointers to them stay valid for
// the whole run and can be handed out or stored in the lookups without copying.
struct FontFile {
    const char *path;
    // Has to equal the name in the font itself, byte for byte, and cannot be worked out from the
    // file name: row 138 opens NotoSerifNyiakengPuachueHmong-Regular.ttf but is listed as "Noto
    // Serif Hmong Nyiakeng".
    const char *family;  // null for the catch-all: every family not listed maps to it
    // The order within a row makes no difference to the lookups, but two of the assertions below
    // the table test a fixed position, so reordering rows 12 or 18 can stop the build.
    ScriptList scripts;
};

// Indices 0 to 16 are the fonts chosen by script before any glyph is tested;
// every script none of them lists goes to the catch-all, 17. From 18 on are
// the extra fonts, tried in this order for a character that neither the
// chosen font nor the catch-all has: Debian's fonts-noto-core font of each
// script that those 18 leave as boxes (Sans, or Serif where there is no
// Sans), then the symbol, math, music and number fonts. An extra font lists
// the script it is made for and every other script of which it has
// characters that no earlier font of the list has, so that trying only the
// fonts listed for a character's script finds the first font of the list
// that has it.
constexpr FontFile font_table[] = {
    /*   0 */ {NOTO "NotoSansArabic-Regular.ttf", "Noto Sans Arabic", {S(ARABIC)}},
    /*   1 */ {NOTO "NotoSansBengali-Regular.ttf", "Noto Sans Bengali", {S(BENGALI)}},
    /*   2 */ {NOTO "NotoSansGeorgian-Regular.ttf", "Noto Sans Georgian", {S(GEORGIAN)}},
    /*   3 */ {NOTO "NotoSansGujarati-Regular.ttf", "Noto Sans Gujarati", {S(GUJARATI)}},
    /*   4 */ {NOTO "NotoSansGurmukhi-Regular.ttf", "Noto Sans Gurmukhi", {S(GURMUKHI)}},
    /*   5 */ {NOTO "NotoSansHebrew-Regular.ttf", "Noto Sans Hebrew", {S(HEBREW)}},
    /*   6 */ {NOTO "NotoSansJavanese-Regular.ttf", "Noto Sans Javanese", {S(JAVANESE)}},
    /*   7 */ {NOTO "NotoSansKannada-Regular.ttf", "Noto Sans Kannada", {S(KANNADA)}},
    /*   8 */ {NOTO "NotoSansLao-Regular.ttf", "Noto Sans Lao", {S(LAO)}},
    /*   9 */ {NOTO "NotoSansMalayalam-Regular.ttf", "Noto Sans Malayalam", {S(MALAYALAM)}},
    /*  10 */ {NOTO "NotoSansMyanmar-Regular.ttf", "Noto Sans Myanmar", {S(MYANMAR)}},
    /*  11 */ {NOTO "NotoSansOriya-Regular.ttf", "Noto Sans Oriya", {S(ORIYA)}},
    /*  12 */ {NOTO "NotoSans-Regular.ttf", "Noto Sans",
              {S(COMMON), S(LATIN), S(GREEK), S(CYRILLIC), S(DEVANAGARI)}},
    /*  13 */ {NOTO "NotoSansSundanese-Regular.ttf", "Noto Sans Sundanese", {S(SUNDANESE)}},
    /*  14 */ {NOTO "NotoSansTamil-Regular.ttf", "Noto Sans Tamil", {S(TAMIL)}},
    /*  15 */ {NOTO "NotoSansTelugu-Regular.ttf", "Noto Sans Telugu", {S(TELUGU)}},
    /*  16 */ {NOTO "NotoSansThai-Regular.ttf", "Noto Sans Thai", {S(THAI)}},
    /*  17 */ {WQY "wqy-microhei.ttc", nullptr, {}},
    /*  18 */ {NOTO "NotoSansDevanagari-Regular.ttf", "Noto Sans Devanagari",
              {S(DEVANAGARI), S(COMMON), S(INHERITED)}},
    /*  19 */ {NOTO "NotoSansArmenian-Regular.ttf", "Noto Sans Armenian",
              {S(ARMENIAN), S(INHERITED)}},
    /*  20 */ {NOTO "NotoSansCherokee-Regular.ttf", "Noto Sans Cherokee",
              {S(CHEROKEE), S(INHERITED)}},
    /*  21 */ {NOTO "NotoSansCoptic-Regular.ttf", "Noto Sans Coptic",
              {S(COPTIC), S(COMMON), S(INHERITED)}},
    /*  22 */ {NOTO "NotoSansDeseret-Regular.ttf", "Noto Sans Deseret", {S(DESERET)}},
    /*  23 */ {NOTO "NotoSansEthiopic-Regular.ttf", "Noto Sans Ethiopic",
              {S(ETHIOPIC), S(COMMON), S(INHERITED)}},
    /*  24 */ {NOTO "NotoSansGothic-Regular.ttf", "Noto Sans Gothic", {S(GOTHIC)}},
    /*  25 */ {NOTO "NotoSansKhmer-Regular.ttf", "Noto Sans Khmer", {S(KHMER)}},
    /*  26 */ {NOTO "NotoSansMongolian-Regular.ttf", "Noto Sans Mongolian",
              {S(MONGOLIAN), S(COMMON)}},
    /*  27 */ {NOTO "NotoSansOgham-Regular.ttf", "Noto Sans Ogham", {S(OGHAM)}},
    /*  28 */ {NOTO "NotoSansOldItalic-Regular.ttf", "Noto Sans Old Italic", {S(OLD_ITALIC)}},
    /*  29 */ {NOTO "NotoSansRunic-Regular.ttf", "Noto Sans Runic", {S(RUNIC), S(COMMON)}},
    /*  30 */ {NOTO "NotoSansSinhala-Regular.ttf", "Noto Sans Sinhala", {S(SINHALA)}},
    /*  31 */ {NOTO "NotoSansSyriac-Regular.ttf", "Noto Sans Syriac",
              {S(SYRIAC), S(COMMON), S(INHERITED)}},
    /*  32 */ {NOTO "NotoSansThaana-Regular.ttf", "Noto Sans Thaana", {S(THAANA)}},
    /*  33 */ {NOTO "NotoSerifTibetan-Regular.ttf", "Noto Serif Tibetan", {S(TIBETAN), S(COMMON)}},
    /*  34 */ {NOTO "NotoSansCanadianAboriginal-Regular.ttf", "Noto Sans Canadian Aboriginal",
              {S(CANADIAN_ABORIGINAL)}},
    /*  35 */ {NOTO "NotoSansYi-Regular.ttf", "Noto Sans Yi", {S(YI), S(COMMON)}},
    /*  36 */ {NOTO "NotoSansTagalog-Regular.ttf", "Noto Sans Tagalog", {S(TAGALOG), S(COMMON)}},
    /*  37 */ {NOTO "NotoSansHanunoo-Regular.ttf", "Noto Sans Hanunoo", {S(HANUNOO)}},
    /*  38 */ {NOTO "NotoSansBuhid-Regular.ttf", "Noto Sans Buhid", {S(BUHID)}},
    /*  39 */ {NOTO "NotoSansTagbanwa-Regular.ttf", "Noto Sans Tagbanwa", {S(TAGBANWA)}},
    /*  40 */ {NOTO "NotoSansCypriot-Regular.ttf", "Noto Sans Cypriot", {S(CYPRIOT)}},
    /*  41 */ {NOTO "NotoSansLimbu-Regular.ttf", "Noto Sans Limbu", {S(LIMBU)}},
    /*  42 */ {NOTO "NotoSansOsmanya-Regular.ttf", "Noto Sans Osmanya", {S(OSMANYA)}},
    /*  43 */ {NOTO "NotoSansShavian-Regular.ttf", "Noto Sans Shavian", {S(SHAVIAN)}},
    /*  44 */ {NOTO "NotoSansLinearB-Regular.ttf", "Noto Sans Linear B", {S(LINEAR_B), S(COMMON)}},
    /*  45 */ {NOTO "NotoSansTaiLe-Regular.ttf", "Noto Sans Tai Le", {S(TAI_LE)}},
    /*  46 */ {NOTO "NotoSansUgaritic-Regular.ttf", "Noto Sans Ugaritic", {S(UGARITIC)}},
    /*  47 */ {NOTO "NotoSansNewTaiLue-Regular.ttf", "Noto Sans New Tai Lue", {S(NEW_TAI_LUE)}},
    /*  48 */ {NOTO "NotoSansBuginese-Regular.ttf", "Noto Sans Buginese", {S(BUGINESE), S(COMMON)}},
    /*  49 */ {NOTO "NotoSansGlagolitic-Regular.ttf", "Noto Sans Glagolitic", {S(GLAGOLITIC)}},
    /*  50 */ {NOTO "NotoSansTifinagh-Regular.ttf", "Noto Sans Tifinagh",
              {S(TIFINAGH), S(INHERITED)}},
    /*  51 */ {NOTO "NotoSansSylotiNagri-Regular.ttf", "Noto Sans Syloti Nagri", {S(SYLOTI_NAGRI)}},
    /*  52 */ {NOTO "NotoSansOldPersian-Regular.ttf", "Noto Sans Old Persian", {S(OLD_PERSIAN)}},
    /*  53 */ {NOTO "NotoSansKharoshthi-Regular.ttf", "Noto Sans Kharoshthi", {S(KHAROSHTHI)}},
    /*  54 */ {NOTO "NotoSansBalinese-Regular.ttf", "Noto Sans Balinese", {S(BALINESE)}},
    /*  55 */ {NOTO "NotoSansCuneiform-Regular.ttf", "Noto Sans Cuneiform", {S(CUNEIFORM)}},
    /*  56 */ {NOTO "NotoSansPhoenician-Regular.ttf", "Noto Sans Phoenician", {S(PHOENICIAN)}},
    /*  57 */ {NOTO "NotoSansPhagsPa-Regular.ttf", "Noto Sans PhagsPa",
              {S(PHAGS_PA), S(INHERITED)}},
    /*  58 */ {NOTO "NotoSansNKo-Regular.ttf", "Noto Sans NKo", {S(NKO), S(COMMON)}},
    /*  59 */ {NOTO "NotoSansKayahLi-Regular.ttf", "Noto Sans Kayah Li", {S(KAYAH_LI)}},
    /*  60 */ {NOTO "NotoSansLepcha-Regular.ttf", "Noto Sans Lepcha", {S(LEPCHA)}},
    /*  61 */ {NOTO "NotoSansRejang-Regular.ttf", "Noto Sans Rejang", {S(REJANG)}},
    /*  62 */ {NOTO "NotoSansSaurashtra-Regular.ttf", "Noto Sans Saurashtra", {S(SAURASHTRA)}},
    /*  63 */ {NOTO "NotoSansCham-Regular.ttf", "Noto Sans Cham", {S(CHAM)}},
    /*  64 */ {NOTO "NotoSansOlChiki-Regular.ttf", "Noto Sans Ol Chiki", {S(OL_CHIKI)}},
    /*  65 */ {NOTO "NotoSansVai-Regular.ttf", "Noto Sans Vai", {S(VAI)}},
    /*  66 */ {NOTO "NotoSansCarian-Regular.ttf", "Noto Sans Carian", {S(CARIAN)}},
    /*  67 */ {NOTO "NotoSansLycian-Regular.ttf", "Noto Sans Lycian", {S(LYCIAN)}},
    /*  68 */ {NOTO "NotoSansLydian-Regular.ttf", "Noto Sans Lydian", {S(LYDIAN)}},
    /*  69 */ {NOTO "NotoSansAvestan-Regular.ttf", "Noto Sans Avestan", {S(AVESTAN)}},
    /*  70 */ {NOTO "NotoSansBamum-Regular.ttf", "Noto Sans Bamum", {S(BAMUM)}},
    /*  71 */ {NOTO "NotoSansEgyptianHieroglyphs-Regular.ttf", "Noto Sans Egyptian Hieroglyphs",
              {S(EGYPTIAN_HIEROGLYPHS)}},
    /*  72 */ {NOTO "NotoSansImperialAramaic-Regular.ttf", "Noto Sans Imperial Aramaic",
              {S(IMPERIAL_ARAMAIC)}},
    /*  73 */ {NOTO "NotoSansInscriptionalPahlavi-Regular.ttf", "Noto Sans Inscriptional Pahlavi",
              {S(INSCRIPTIONAL_PAHLAVI)}},
    /*  74 */ {NOTO "NotoSansInscriptionalParthian-Regular.ttf", "Noto Sans Inscriptional Parthian",
              {S(INSCRIPTIONAL_PARTHIAN)}},
    /*  75 */ {NOTO "NotoSansKaithi-Regular.ttf", "Noto Sans Kaithi", {S(KAITHI)}},
    /*  76 */ {NOTO "NotoSansLisu-Regular.ttf", "Noto Sans Lisu", {S(LISU)}},
    /*  77 */ {NOTO "NotoSansMeeteiMayek-Regular.ttf", "Noto Sans Meetei Mayek", {S(MEETEI_MAYEK)}},
    /*  78 */ {NOTO "NotoSansOldSouthArabian-Regular.ttf", "Noto Sans Old South Arabian",
              {S(OLD_SOUTH_ARABIAN)}},
    /*  79 */ {NOTO "NotoSansOldTurkic-Regular.ttf", "Noto Sans Old Turkic", {S(OLD_TURKIC)}},
    /*  80 */ {NOTO "NotoSansSamaritan-Regular.ttf", "Noto Sans Samaritan", {S(SAMARITAN)}},
    /*  81 */ {NOTO "NotoSansTaiTham-Regular.ttf", "Noto Sans Tai Tham", {S(TAI_THAM), S(COMMON)}},
    /*  82 */ {NOTO "NotoSansTaiViet-Regular.ttf", "Noto Sans Tai Viet", {S(TAI_VIET)}},
    /*  83 */ {NOTO "NotoSansBatak-Regular.ttf", "Noto Sans Batak", {S(BATAK)}},
    /*  84 */ {NOTO "NotoSansBrahmi-Regular.ttf", "Noto Sans Brahmi", {S(BRAHMI)}},
    /*  85 */ {NOTO "NotoSansMandaic-Regular.ttf", "Noto Sans Mandaic", {S(MANDAIC)}},
    /*  86 */ {NOTO "NotoSansChakma-Regular.ttf", "Noto Sans Chakma", {S(CHAKMA)}},
    /*  87 */ {NOTO "NotoSansMeroitic-Regular.ttf", "Noto Sans Meroitic",
              {S(MEROITIC_CURSIVE), S(MEROITIC_HIEROGLYPHS)}},
    /*  88 */ {NOTO "NotoSansMiao-Regular.ttf", "Noto Sans Miao", {S(MIAO)}},
    /*  89 */ {NOTO "NotoSansSharada-Regular.ttf", "Noto Sans Sharada", {S(SHARADA)}},
    /*  90 */ {NOTO "NotoSansSoraSompeng-Regular.ttf", "Noto Sans Sora Sompeng", {S(SORA_SOMPENG)}},
    /*  91 */ {NOTO "NotoSansTakri-Regular.ttf", "Noto Sans Takri", {S(TAKRI)}},
    /*  92 */ {NOTO "NotoSansBassaVah-Regular.ttf", "Noto Sans Bassa Vah", {S(BASSA_VAH)}},
    /*  93 */ {NOTO "NotoSansCaucasianAlbanian-Regular.ttf", "Noto Sans Caucasian Albanian",
              {S(CAUCASIAN_ALBANIAN), S(INHERITED)}},
    /*  94 */ {NOTO "NotoSansDuployan-Regular.ttf", "Noto Sans Duployan", {S(DUPLOYAN), S(COMMON)}},
    /*  95 */ {NOTO "NotoSansElbasan-Regular.ttf", "Noto Sans Elbasan", {S(ELBASAN)}},
    /*  96 */ {NOTO "NotoSansGrantha-Regular.ttf", "Noto Sans Grantha", {S(GRANTHA), S(INHERITED)}},
    /*  97 */ {NOTO "NotoSansKhojki-Regular.ttf", "Noto Sans Khojki", {S(KHOJKI)}},
    /*  98 */ {NOTO "NotoSansKhudawadi-Regular.ttf", "Noto Sans Khudawadi", {S(KHUDAWADI)}},
    /*  99 */ {NOTO "NotoSansLinearA-Regular.ttf", "Noto Sans Linear A", {S(LINEAR_A)}},
    /* 100 */ {NOTO "NotoSansMahajani-Regular.ttf", "Noto Sans Mahajani", {S(MAHAJANI)}},
    /* 101 */ {NOTO "NotoSansManichaean-Regular.ttf", "Noto Sans Manichaean", {S(MANICHAEAN)}},
    /* 102 */ {NOTO "NotoSansMendeKikakui-Regular.ttf", "Noto Sans Mende Kikakui",
              {S(MENDE_KIKAKUI)}},
    /* 103 */ {NOTO "NotoSansModi-Regular.ttf", "Noto Sans Modi", {S(MODI)}},
    /* 104 */ {NOTO "NotoSansMro-Regular.ttf", "Noto Sans Mro", {S(MRO)}},
    /* 105 */ {NOTO "NotoSansNabataean-Regular.ttf", "Noto Sans Nabataean", {S(NABATAEAN)}},
    /* 106 */ {NOTO "NotoSansOldNorthArabian-Regular.ttf", "Noto Sans Old North Arabian",
              {S(OLD_NORTH_ARABIAN)}},
    /* 107 */ {NOTO "NotoSansOldPermic-Regular.ttf", "Noto Sans Old Permic",
              {S(OLD_PERMIC), S(INHERITED)}},
    /* 108 */ {NOTO "NotoSansPahawhHmong-Regular.ttf", "Noto Sans Pahawh Hmong", {S(PAHAWH_HMONG)}},
    /* 109 */ {NOTO "NotoSansPalmyrene-Regular.ttf", "Noto Sans Palmyrene", {S(PALMYRENE)}},
    /* 110 */ {NOTO "NotoSansPauCinHau-Regular.ttf", "Noto Sans Pau Cin Hau", {S(PAU_CIN_HAU)}},
    /* 111 */ {NOTO "NotoSansPsalterPahlavi-Regular.ttf", "Noto Sans Psalter Pahlavi",
              {S(PSALTER_PAHLAVI)}},
    /* 112 */ {NOTO "NotoSansSiddham-Regular.ttf", "Noto Sans Siddham", {S(SIDDHAM)}},
    /* 113 */ {NOTO "NotoSansTirhuta-Regular.ttf", "Noto Sans Tirhuta", {S(TIRHUTA)}},
    /* 114 */ {NOTO "NotoSansWarangCiti-Regular.ttf", "Noto Sans Warang Citi", {S(WARANG_CITI)}},
    /* 115 */ {NOTO "NotoSerifAhom-Regular.ttf", "Noto Serif Ahom", {S(AHOM)}},
    /* 116 */ {NOTO "NotoSansAnatolianHieroglyphs-Regular.ttf", "Noto Sans Anatolian Hieroglyphs",
              {S(ANATOLIAN_HIEROGLYPHS)}},
    /* 117 */ {NOTO "NotoSansHatran-Regular.ttf", "Noto Sans Hatran", {S(HATRAN)}},
    /* 118 */ {NOTO "NotoSansMultani-Regular.ttf", "Noto Sans Multani", {S(MULTANI)}},
    /* 119 */ {NOTO "NotoSansOldHungarian-Regular.ttf", "Noto Sans Old Hungarian",
              {S(OLD_HUNGARIAN)}},
    /* 120 */ {NOTO "NotoSansSignWriting-Regular.ttf", "Noto Sans SignWriting", {S(SIGNWRITING)}},
    /* 121 */ {NOTO "NotoSansAdlam-Regular.ttf", "Noto Sans Adlam", {S(ADLAM)}},
    /* 122 */ {NOTO "NotoSansBhaiksuki-Regular.ttf", "Noto Sans Bhaiksuki", {S(BHAIKSUKI)}},
    /* 123 */ {NOTO "NotoSansMarchen-Regular.ttf", "Noto Sans Marchen", {S(MARCHEN)}},
    /* 124 */ {NOTO "NotoSansNewa-Regular.ttf", "Noto Sans Newa", {S(NEWA), S(INHERITED)}},
    /* 125 */ {NOTO "NotoSansOsage-Regular.ttf", "Noto Sans Osage", {S(OSAGE), S(INHERITED)}},
    /* 126 */ {NOTO "NotoSerifTangut-Regular.ttf", "Noto Serif Tangut", {S(TANGUT)}},
    /* 127 */ {NOTO "NotoSansMasaramGondi-Regular.ttf", "Noto Sans Masaram Gondi",
              {S(MASARAM_GONDI)}},
    /* 128 */ {NOTO "NotoSansNushu-Regular.ttf", "Noto Sans Nushu", {S(NUSHU)}},
    /* 129 */ {NOTO "NotoSansSoyombo-Regular.ttf", "Noto Sans Soyombo", {S(SOYOMBO)}},
    /* 130 */ {NOTO "NotoSansZanabazarSquare-Regular.ttf", "Noto Sans Zanabazar Square",
              {S(ZANABAZAR_SQUARE)}},
    /* 131 */ {NOTO "NotoSerifDogra-Regular.ttf", "Noto Serif Dogra", {S(DOGRA)}},
    /* 132 */ {NOTO "NotoSansGunjalaGondi-Regular.ttf", "Noto Sans Gunjala Gondi",
              {S(GUNJALA_GONDI)}},
    /* 133 */ {NOTO "NotoSansHanifiRohingya-Regular.ttf", "Noto Sans Hanifi Rohingya",
              {S(HANIFI_ROHINGYA)}},
    /* 134 */ {NOTO "NotoSansMedefaidrin-Regular.ttf", "Noto Sans Medefaidrin", {S(MEDEFAIDRIN)}},
    /* 135 */ {NOTO "NotoSansOldSogdian-Regular.ttf", "Noto Sans Old Sogdian", {S(OLD_SOGDIAN)}},
    /* 136 */ {NOTO "NotoSansSogdian-Regular.ttf", "Noto Sans Sogdian", {S(SOGDIAN)}},
    /* 137 */ {NOTO "NotoSansElymaic-Regular.ttf", "Noto Sans Elymaic", {S(ELYMAIC)}},
    /* 138 */ {NOTO "NotoSerifNyiakengPuachueHmong-Regular.ttf", "Noto Serif Hmong Nyiakeng",
              {S(NYIAKENG_PUACHUE_HMONG)}},
    /* 139 */ {NOTO "NotoSansWancho-Regular.ttf", "Noto Sans Wancho", {S(WANCHO)}},
    /* 140 */ {NOTO "NotoSerifYezidi-Regular.ttf", "Noto Serif Yezidi", {S(YEZIDI)}},
    /* 141 */ {NOTO "NotoSansTamilSupplement-Regular.ttf", "Noto Sans Tamil Supplement",
              {S(TAMIL)}},
    /* 142 */ {NOTO "NotoSansSymbols-Regular.ttf", "Noto Sans Symbols",
              {S(COMMON), S(INHERITED), S(LATIN)}},
    /* 143 */ {NOTO "NotoSansSymbols2-Regular.ttf", "Noto Sans Symbols2",
              {S(COMMON), S(INHERITED), S(ARABIC), S(GREEK), S(BRAILLE)}},
    /* 144 */ {NOTO "NotoSansMath-Regular.ttf", "Noto Sans Math",
              {S(COMMON), S(INHERITED), S(ARABIC)}},
    /* 145 */ {NOTO "NotoMusic-Regular.ttf", "Noto Music", {S(COMMON), S(INHERITED), S(GREEK)}},
    /* 146 */ {NOTO "NotoSansIndicSiyaqNumbers-Regular.ttf", "Noto Sans Indic Siyaq Numbers",
              {S(COMMON)}},
};
// The rows run from 0 to 146, so the count is 147. This catches a row added or dropped without
// changing NUM_FONTS, but not two rows swapped; the three assertions that follow pin down the rows
// that other code refers to by a named index.
static_assert(sizeof font_table / sizeof font_table[0] == NUM_FONTS, "one row per font index");
// Position 1 is tested because row 12 lists the common script first and Latin second. No other row
// has Latin in that position, so the constant can only mean row 12.
static_assert(font_table[LATIN_FONT_INDEX].scripts.values[1] == G_UNICODE_SCRIPT_LATIN,
              "the Latin font");
// Row 17 is the only one with a null family, so this fails as soon as an insertion or removal
// above it shifts the catch-all.
static_assert(font_table[FALLBACK_FONT_INDEX].family == nullptr, "the catch-all");
// Row 12 lists Devanagari too, but in last place; only row 18 has it first, which makes position 0
// enough to identify the extra font.
static_assert(font_table[DEVANAGARI_FONT_INDEX].scripts.values[0] == G_UNICODE_SCRIPT_DEVANAGARI,
              "the first extra font");

#undef S
#undef WQY
#undef NOTO

// Replacement paths for the whole process, as opposed to the files a single context keeps for
// itself. Static storage starts as null, and null means that the row's own path applies. Only the
// path is replaced: the family name and scripts of the index stay those of its row.
const char *font_path_overrides[NUM_FONTS];

// GLib's script values stay far below this; any later one is chosen the
// catch-all and has no extra fonts.
constexpr int kScripts = 256;

// The table by script and by family, built once and never changed.
struct Lookups {
    // The font to try first for each script value. A byte is enough, since only the catch-all and
    // the indices before the extra fonts are ever stored here.
    uint8_t chosen[kScripts];
    // The extra fonts for each script value in ascending index order, which is the order in which
    // they are to be tried. For Greek this is 143, then 145; for Hebrew, which no extra font
    // lists, it is empty.
    std::vector<int32_t> extra[kScripts];
    // Holds borrowed pointers to the names in the table, not copies. The catch-all has no entry,
    // and the names are all different, so a search can match one entry at most.
    std::vector<std::pair<const char *, int32_t>> families;  // sorted by name

    // Makes two passes over the rows in opposite directions, because the two script lookups need
    // opposite orders: the chosen font is settled by the last write, while the extra fonts are
    // listed in the order they are appended.
    Lookups() {
        // Fills every slot before the rows are read, so a script that no row below the extra fonts
        // lists ends up with 17. Braille is one: its only row is 143, so it starts at the
        // catch-all and reaches 143 as an extra font.
        std::fill(std::begin(chosen), std::end(chosen), FALLBACK_FONT_INDEX);
        // From the last row up, so that a script keeps the first font listing it.
        for (int32_t index = NUM_FONTS - 1; index >= 0; index--) {
            const FontFile &font = font_table[index];
            // The null name of the catch-all must be left out, because the sort and the search
            // below pass every name to strcmp.
            if (font.family) families.emplace_back(font.family, index);
            // Stands after the family is recorded, since glyphs of extra fonts have to be traced
            // back to their index as well. Without this skip, a script listed only by an extra
            // font would choose it at once and never try the catch-all.
            if (index >= FIRST_EXTRA_FONT_INDEX) continue;
            // Devanagari gets 12 here although row 18 lists it first, because row 18 has already
            // been skipped. If two of the rows before the extra fonts listed the same script, the
            // lower index would be written later and win.
            for (int i = 0; i < font.scripts.count; i++)
                chosen[font.scripts.values[i]] = static_cast<uint8_t>(index);
        }
        // Runs upwards so that each list comes out in table order. The catch-all is not added to
        // any list: font selection tests it separately, before it walks the extra fonts.
        for (int32_t index = FIRST_EXTRA_FONT_INDEX; index < NUM_FONTS; index++) {
            const ScriptList &scripts = font_table[index].scripts;
            for (int i = 0; i < scripts.count; i++) extra[scripts.values[i]].push_back(index);
        }
        // Orders names by their bytes, so "Noto Sans Tamil" comes before "Noto Sans Tamil
        // Supplement". The binary search in table_family_font_index compares with strcmp as well,
        // and the two must stay in agreement or names that are present would be missed.
        std::sort(families.begin(), families.end(),
                  [](const auto &a, const auto &b) { return strcmp(a.first, b.first) < 0; });
    }
};

const Lookups &lookups() {
    // Built on the first call, and C++ makes other threads wait until that is finished. As the
    // object is const from then on, threads can read it without a lock, and references into it
    // stay valid between calls.
    static const Lookups table;
    return table;
}

// Guards both script lookups against indexing outside their arrays. The lower bound matters
// because GLib's invalid script code is -1; the highest value accepted is 255.
bool in_lookup(GUnicodeScript script) {
    const int value = static_cast<int>(script);
    return value >= 0 && value < kScripts;
}

}  // namespace

// Gives the path in force for an index: the replacement if one is set, else the row's. The pointer
// is lent and must not be freed by the caller.
const char *get_font_path(uint32_t font_index) {
    // The index is unsigned, so a negative one passed by a caller wraps to a huge number and is
    // caught by this single test. The cast in the log message turns it back, so that -1 is
    // reported as -1 and not as 4294967295.
    if (font_index >= NUM_FONTS) {
        scrivel_log(LOG_ERR, "Font path not found for index %d",
                    static_cast<int32_t>(font_index));
        return nullptr;
    }
    return font_path_overrides[font_index] ? font_path_overrides[font_index]
                                           : font_table[font_index].path;
}

// Stores the pointer itself, so the string must stay alive and unchanged for as long as it is set.
// Null brings back the table's path, and an index out of range is ignored without a log entry. No
// font context is touched here: the new path is seen by the next get_font_path call, not by a face
// that is already open. The store is a plain one, so it must not overlap with a read in another
// thread.
void scrivel_set_font_path(uint32_t font_index, const char *path) {
    if (font_index < NUM_FONTS) font_path_overrides[font_index] = path;
}

// Null has two meanings here, the catch-all or an index out of range, so a caller that needs to
// tell them apart must check the index itself. Unlike get_font_path, it takes a signed index,
// tests both ends and logs nothing.
const char *table_font_family(int32_t font_index) {
    return font_index >= 0 && font_index < NUM_FONTS ? font_table[font_index].family : nullptr;
}

// Finds the index whose row has exactly this name, case included, by binary search. A name that is
// not listed gives -1 and not the catch-all's index; turning one into the other is left to the
// caller. The name must not be null.
int32_t table_family_font_index(const char *family) {
    const auto &families = lookups().families;
    const auto found = std::lower_bound(
        families.begin(), families.end(), family,
        [](const std::pair<const char *, int32_t> &entry, const char *name) {
            return strcmp(entry.first, name) < 0;
        });
    // lower_bound gives the first entry not less than the name, which need not be equal to it:
    // "Noto Sans Tam" lands on "Noto Sans Tamil" and is refused by the comparison. A name sorting
    // after every entry gives the end, which has to be tested before it is dereferenced.
    return found != families.end() && strcmp(found->first, family) == 0 ? found->second : -1;
}

// The first font to try for a script, and always a usable index: a script outside the lookup gets
// the catch-all. Inherited gets the catch-all here too, as only extra fonts list it;
// script_to_font_index answers for that script before it gets this far.
int32_t table_script_font_index(GUnicodeScript script) {
    return in_lookup(script) ? lookups().chosen[script] : FALLBACK_FONT_INDEX;
}

// The fonts to try, in order, once the chosen font and the catch-all have both lacked a character.
// Tamil gives only 141, since row 14 is its chosen font and not an extra one.
const std::vector<int32_t> &table_extra_fonts(GUnicodeScript script) {
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call; a temporary would leave the caller's loop with a dangling reference. Callers can
    // therefore loop over the result without checking the script first.
    static const std::vector<int32_t> none;
    return in_lookup(script) ? lookups().extra[script] : none;
}
