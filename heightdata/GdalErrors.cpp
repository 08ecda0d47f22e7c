// TGdalErrors and GdalOneLine: GDAL's messages as our one line.
#include "heightdata/GdalErrors.h"

#include <cpl_error.h>

#include <algorithm>
#include <cctype>

namespace heightdata {

namespace {

// GDAL calls this for messages raised while a TGdalErrors is the innermost handler on its thread.
// The text is flattened to one line, then First and Status are filled separately, so Message can
// prefer a status that came with a later failure.
void CPL_STDCALL KeepFirstFailure(CPLErr level, CPLErrorNum, const char* message)
{
    auto* kept = static_cast<TGdalErrors::TKept*>(CPLGetErrorHandlerUserData());
    if (!kept || level < CE_Failure || !message)
        return;
    const std::string line = GdalOneLine(message);
    // A failure that is nothing but a page leaves First empty, so the next one can fill it.
    if (kept->First.empty())
        kept->First = WithoutMarkup(line);
    if (kept->Status.empty())
        kept->Status = HttpStatusIn(line);
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// GDAL holds the address of kept_ until the matching pop, so objects must end in reverse order, on
// the thread that made them.
TGdalErrors::TGdalErrors() { CPLPushErrorHandlerEx(&KeepFirstFailure, &kept_); }

TGdalErrors::~TGdalErrors() { CPLPopErrorHandler(); }

std::string TGdalErrors::Message(const std::string& fallback) const
{
    if (!kept_.Status.empty())
        return "the server answered HTTP " + kept_.Status;
    return kept_.First.empty() ? fallback : kept_.First;
}

std::string GdalOneLine(const char* text)
{
    std::string out;
    bool space = false;
    for (const char* c = text; c && *c; ++c) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (std::isspace(ch) || std::iscntrl(ch)) {
            // The space is only owed here and written before the next visible character: "a\r\n b"
            // gives "a b", and trailing blanks vanish.
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += *c;
    }
    return out;
}

std::string HttpStatusIn(const std::string& message)
{
    // Lowering goes byte by byte, so positions in `lower` also hold in `message`.
    const std::string lower = Lower(message);
    for (const char* said : {"http status code:", "http error code :"}) {
        std::size_t at = lower.find(said);
        if (at == std::string::npos)
            continue;
        at += std::char_traits<char>::length(said);
        while (at < lower.size() && lower[at] == ' ')
            ++at;
        std::size_t end = at;
        while (end < lower.size() && end - at < 3 && std::isdigit(static_cast<unsigned char>(lower[end])))
            ++end;
        // A status is three digits, 100 on; curl's own failures have none (0).
        if (end - at == 3 && lower[at] != '0')
            return message.substr(at, 3);
    }
    return "";
}

std::string WithoutMarkup(const std::string& message)
{
    const std::string lower = Lower(message);
    // npos is the largest size_t, so min gives the earlier marker, and npos only when neither
    // occurs.
    const std::size_t page = std::min(lower.find("<html"), lower.find("<!doctype"));
    if (page == std::string::npos)
        return message;
    std::string out = message.substr(0, page);
    while (!out.empty() && (out.back() == ' ' || out.back() == ':'))
        out.pop_back();
    return out;
}

} // namespace heightdata
