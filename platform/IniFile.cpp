/*
 * Answers every read with the default the caller passes in and reports sections, values and number
 * parsing as not found or failed. The constructor only stores the path, FromText ignores its text,
 * and the parse functions leave their output untouched.
 */
#include "platform/IniFile.h"
namespace platform {
TIniFile::TIniFile(const std::string& path) : fileName_(path) {}
TIniFile TIniFile::FromText(std::string_view) { return TIniFile(); }
std::string TIniFile::ReadString(std::string_view, std::string_view, const std::string& d) const { return d; }
int32_t TIniFile::ReadInteger(std::string_view, std::string_view, int32_t d) const { return d; }
double TIniFile::ReadFloat(std::string_view, std::string_view, double d) const { return d; }
bool TIniFile::SectionExists(std::string_view) const { return false; }
bool TIniFile::ValueExists(std::string_view, std::string_view) const { return false; }
bool ParseIniInteger(std::string_view, int32_t&) { return false; }
bool ParseIniFloat(std::string_view, double&) { return false; }
}
