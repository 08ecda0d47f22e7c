// TGdalErrors: GDAL's messages on this thread caught while one lives, so
// that they reach the user as our one line naming the file instead of
// GDAL's own lines on standard error; the first failure is kept.
#pragma once

#include <string>

namespace heightdata {

class TGdalErrors {
public:
    TGdalErrors();
    ~TGdalErrors();
    TGdalErrors(const TGdalErrors&) = delete;
    TGdalErrors& operator=(const TGdalErrors&) = delete;

    // The first failure's message, or `fallback` when GDAL said nothing.
    std::string Message(const std::string& fallback) const { return first_.empty() ? fallback : first_; }

private:
    std::string first_;
};

// GDAL's text as one line: line breaks, control characters and runs of
// spaces become single spaces; none at either end.
std::string GdalOneLine(const char* text);

} // namespace heightdata
