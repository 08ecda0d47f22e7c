// TGdalErrors: GDAL's messages on this thread caught while one lives, so
// that they reach the user as our one line naming the file instead of
// GDAL's own lines on standard error; the first failure is kept. A server's
// answer is told by its HTTP status alone: GDAL's tile-service messages
// carry the server's whole error page (its HTML), and may come after a
// failure that only follows from it (the downloaded tile that cannot be
// opened).
#pragma once

#include <string>

namespace heightdata {

class TGdalErrors {
public:
    TGdalErrors();
    ~TGdalErrors();
    TGdalErrors(const TGdalErrors&) = delete;
    TGdalErrors& operator=(const TGdalErrors&) = delete;

    // "the server answered HTTP N" when a failure told a server's status;
    // else the first failure's message (without a page of markup it
    // carried), or `fallback` when GDAL said nothing.
    std::string Message(const std::string& fallback) const;

    struct TKept {
        std::string First;  // the first failure, one line
        std::string Status; // the first HTTP status a failure told ("404"); empty: none
    };

private:
    TKept kept_;
};

// GDAL's text as one line: line breaks, control characters and runs of
// spaces become single spaces; none at either end.
std::string GdalOneLine(const char* text);

// The HTTP status a GDAL message tells ("HTTP status code: 404" of the
// tile services, "HTTP error code : 404" of GDAL's HTTP fetch), or empty.
std::string HttpStatusIn(const std::string& message);

// `message` without a page of markup it carries (from "<html" or
// "<!doctype" on, any case), and without the ":" left before it.
std::string WithoutMarkup(const std::string& message);

} // namespace heightdata
