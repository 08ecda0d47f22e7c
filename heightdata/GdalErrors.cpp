// TGdalErrors and GdalOneLine: GDAL's messages as our one line.
#include "heightdata/GdalErrors.h"

#include <cpl_error.h>

#include <cctype>

namespace heightdata {

namespace {

void CPL_STDCALL KeepFirstFailure(CPLErr level, CPLErrorNum, const char* message)
{
    auto* first = static_cast<std::string*>(CPLGetErrorHandlerUserData());
    if (first && level >= CE_Failure && first->empty() && message)
        *first = GdalOneLine(message);
}

} // namespace

TGdalErrors::TGdalErrors() { CPLPushErrorHandlerEx(&KeepFirstFailure, &first_); }

TGdalErrors::~TGdalErrors() { CPLPopErrorHandler(); }

std::string GdalOneLine(const char* text)
{
    std::string out;
    bool space = false;
    for (const char* c = text; c && *c; ++c) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (std::isspace(ch) || std::iscntrl(ch)) {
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

} // namespace heightdata
