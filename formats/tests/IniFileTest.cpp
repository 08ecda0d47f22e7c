// The INI reader: case-insensitive names, sections that exist only with
// keys, empty values, integer and number parsing with their defaults.
#include "formats/IniFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

using namespace formats;

// Feeds small INI texts to TIniFile and checks what its typed getters return. Most texts are given
// straight to FromText; one test goes through a real file to cover the constructor that takes a
// path. The getters receive a default that differs from the stored value wherever a test has to
// tell a found key from a fallback. Lookups deliberately use other letter cases than the text.
TEST(IniFile, SectionsAndKeysIgnoreCase)
{
    // The text mixes CR LF and LF line ends, spaces around a key and its value, quotes, and a
    // section that appears twice.
    const TIniFile ini = TIniFile::FromText(
        "[Tecla1]\r\nTerreno = terrain.bmp \r\nfundo=\r\nquoted=\"a b\"\r\n"
        "[empty]\r\n; only a comment\r\n"
        "[tecla1]\r\nterreno=second.bmp\r\nextra=1\r\n"
        "[lf]\nkey=value\nnoequals\n");
    // The surrounding spaces are trimmed, and the later terreno=second.bmp does not replace the
    // first value.
    EXPECT_EQ(ini.ReadString("TECLA1", "terreno", "d"), "terrain.bmp");
    EXPECT_EQ(ini.ReadString("tecla1", "extra", "d"), "1") << "a repeated section adds its new keys";
    EXPECT_EQ(ini.ReadString("tecla1", "fundo", "d"), "") << "present but empty is not the default";
    EXPECT_EQ(ini.ReadString("tecla1", "quoted", "d"), "a b");
    EXPECT_EQ(ini.ReadString("tecla1", "missing", "d"), "d");
    EXPECT_EQ(ini.ReadString("nosection", "terreno", "d"), "d");
    EXPECT_EQ(ini.ReadString("LF", "KEY", "d"), "value");

    EXPECT_TRUE(ini.SectionExists("TECLA1"));
    EXPECT_FALSE(ini.SectionExists("empty")) << "a section exists only when it holds a key";
    EXPECT_FALSE(ini.SectionExists("tecla0"));
    // A key with an empty value still counts as existing.
    EXPECT_TRUE(ini.ValueExists("tecla1", "FUNDO"));
}

TEST(IniFile, IntegersInDecimalOrHex)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Differs from all the valid results below, so a fallback cannot pass for a parsed number.
    const int32_t kDefault = 16053492;
    // Hex covers all 32 bits and is taken as a bit pattern, so $FFFFFFFF is -1, while decimal
    // 2147483648 is one past INT_MAX and gives the default. Text left over after the number also
    // gives the default.
    const Case cases[] = {
        {"$00C0D4F7", 12637431}, {"0x00C0D4F7", 12637431}, {"0X00c0d4f7", 12637431}, {"12637431", 12637431},
        {"-5", -5},              {"+7", 7},                {"007", 7},               {"$FFFFFFFF", -1},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"2147483648", kDefault}, {"$100000000", kDefault},
        {"", kDefault},          {"abc", kDefault},        {"0x", kDefault},         {"$", kDefault},
        {"12 3", kDefault},      {"1.5", kDefault},        {"$G1", kDefault},        {"0x$1", kDefault},
    };
    for (const Case& c : cases) {
        const TIniFile ini = TIniFile::FromText(std::string("[s]\nv=") + c.text + "\n");
        EXPECT_EQ(ini.ReadInteger("s", "v", kDefault), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(TIniFile::FromText("").ReadInteger("s", "v", 3), 3);
}

TEST(IniFile, DecimalNumbers)
{
    struct Case {
        const char* text;
        double expected;
    };
    // The C function strtod would take inf, nan and 0x10, but the reader must refuse them. The
    // fractions used are exact in binary, which makes comparing with EXPECT_EQ sound.
    const Case cases[] = {
        {"50", 50}, {"40.5", 40.5}, {"-1.25", -1.25}, {"+2", 2}, {"1e3", 1000}, {".5", 0.5},
        {"", 50},   {"abc", 50},    {"1,5", 50},      {"inf", 50}, {"nan", 50}, {"0x10", 50}, {"1.5x", 50},
    };
    for (const Case& c : cases) {
        const TIniFile ini = TIniFile::FromText(std::string("[s]\nfrustrum=") + c.text + "\n");
        EXPECT_EQ(ini.ReadFloat("s", "frustrum", 50), c.expected) << '"' << c.text << '"';
    }
}

TEST(IniFile, ReadsAFileOnceAndTreatsAMissingFileAsEmpty)
{
    const std::string path = ::testing::TempDir() + "inifile_test.ini";
    {
        // Binary mode keeps the CR LF pairs as written on platforms that translate line ends. The
        // inner block closes the file before it is read.
        std::ofstream out(path, std::ios::binary);
        out << "\r\n[tecla2]\r\ncorFundo=$00C0D4F7";
    }
    const TIniFile ini(path);
    // Deleting the file before the first query shows that the constructor has already read its
    // contents.
    std::remove(path.c_str());
    EXPECT_EQ(ini.FileName(), path);
    EXPECT_EQ(ini.ReadInteger("tecla2", "corFundo", 0), 12637431) << "last line without a line end";

    // The path is the one just deleted, so this constructor finds no file and must not throw.
    const TIniFile missing(path);
    EXPECT_FALSE(missing.SectionExists("tecla2"));
    EXPECT_EQ(missing.ReadString("tecla2", "corFundo", "d"), "d");
}

// A table far larger than the preset table: 100 000 keys in one section,
// 20 000 small sections, and the same names again in other letter cases (the
// first occurrence wins). Reading it key by key against every earlier key
// would take minutes and run into the test's time limit.
TEST(IniFile, ReadsAVeryLongTableWhole)
{
    constexpr int cKeys = 100000, cSections = 20000;
    std::string text = "[Big]\n";
    for (int i = 0; i < cKeys; ++i)
        text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    for (int i = 0; i < cSections; ++i)
        text += "[Section" + std::to_string(i) + "]\nvalue=" + std::to_string(i) + "\n";
    // KEY7 repeats a key from the start of the text and must lose; last is new and must be added
    // to the existing section.
    text += "[BIG]\nKEY7=repeated\nlast=1\n";
    const TIniFile ini = TIniFile::FromText(text);

    // Mismatches are counted so that a broken reader gives one failure, not up to 120 000. The
    // default of -1 equals no stored value, so a missing key counts as wrong.
    int wrong = 0;
    for (int i = 0; i < cKeys; ++i)
        wrong += ini.ReadInteger("big", "KEY" + std::to_string(i), -1) != i;
    for (int i = 0; i < cSections; ++i)
        wrong += ini.ReadInteger("SECTION" + std::to_string(i), "Value", -1) != i;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ini.ReadString("big", "key7", "d"), "7") << "the first occurrence wins";
    EXPECT_EQ(ini.ReadString("big", "last", "d"), "1") << "a repeated section adds its new keys";
    // The keys end at Key99999.
    EXPECT_FALSE(ini.ValueExists("big", "key100000"));
}
