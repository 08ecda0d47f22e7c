// Fuzz target: the INI reader and its integer and number parsing.
#include "formats/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Passes the fuzzer's bytes, as one text, through the INI reader and then straight through the two
// value parsers. Results are ignored and no exception is caught, so one that escapes ends the run
// as a crash does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const formats::TIniFile ini = formats::TIniFile::FromText(text);
    for (const char* section : {"tecla1", "tecla2", "tecla3"}) {
        ini.SectionExists(section);
        ini.ReadString(section, "terreno", "terrain");
        ini.ReadInteger(section, "corFundo", 16053492);
        ini.ReadFloat(section, "frustrum", 50);
    }
    int32_t value = 0;
    double number = 0;
    formats::ParseIniInteger(text, value);
    formats::ParseIniFloat(text, number);
    return 0;
}
