// The plain sources of a VRT band, read from the VRT's own text, and
// whether they cover the mosaic.
#include "heightdata/VrtSources.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <cpl_conv.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

namespace heightdata {

namespace {

struct TXmlDestroyer {
    void operator()(CPLXMLNode* node) const { CPLDestroyXMLNode(node); }
};
using TXml = std::unique_ptr<CPLXMLNode, TXmlDestroyer>;

// The VRT's text: the description itself when it is VRT text, else the
// file it names (at most cMaxVrtTextBytes); empty when it cannot be read.
std::string VrtText(const std::string& description)
{
    if (description.compare(0, 11, "<VRTDataset") == 0)
        return description;
    VSILFILE* f = VSIFOpenL(description.c_str(), "rb");
    if (!f)
        return {};
    std::string text;
    char chunk[1 << 16];
    for (std::size_t n; (n = VSIFReadL(chunk, 1, sizeof chunk, f)) > 0;) {
        text.append(chunk, n);
        if (static_cast<long long>(text.size()) > cMaxVrtTextBytes) {
            text.clear();
            break;
        }
    }
    VSIFCloseL(f);
    return text;
}

bool Is(const CPLXMLNode* node, const char* name)
{
    return node->eType == CXT_Element && std::strcmp(node->pszValue, name) == 0;
}

// A number attribute of `node`; false when missing or not a number.
bool NumberAttribute(const CPLXMLNode* node, const char* name, double& value)
{
    const char* text = CPLGetXMLValue(node, name, nullptr);
    if (!text)
        return false;
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

bool Rectangle(const CPLXMLNode* node, double& x, double& y, double& w, double& h)
{
    return node && NumberAttribute(node, "xOff", x) && NumberAttribute(node, "yOff", y) &&
           NumberAttribute(node, "xSize", w) && NumberAttribute(node, "ySize", h) && w > 0 && h > 0;
}

// The no-data text of the band and of a source compare as numbers (a NaN
// matches a NaN).
bool SameNoData(const char* text, bool bandHasNoData, double bandNoData)
{
    if (!bandHasNoData)
        return false;
    const double v = CPLAtof(text);
    return v == bandNoData || (std::isnan(v) && std::isnan(bandNoData));
}

// One source element into `source`; false when it may change values.
bool ReadSource(const CPLXMLNode* element, const std::string& folder, bool bandHasNoData, double bandNoData,
                TVrtSource& source)
{
    const bool complex = Is(element, "ComplexSource");
    if (!complex && !Is(element, "SimpleSource"))
        return false;
    bool haveFile = false, haveSrc = false, haveDst = false;
    for (const CPLXMLNode* c = element->psChild; c; c = c->psNext) {
        if (c->eType == CXT_Attribute) {
            // Attributes of the source: where it is resampled.
            if (std::strcmp(c->pszValue, "resampling") != 0)
                return false;
            continue;
        }
        if (c->eType != CXT_Element)
            continue;
        if (Is(c, "SourceFilename")) {
            const char* name = CPLGetXMLValue(c, nullptr, "");
            if (!*name)
                return false;
            const bool relative = std::atoi(CPLGetXMLValue(c, "relativeToVRT", "0")) != 0;
            source.File = relative && !folder.empty() ? CPLProjectRelativeFilename(folder.c_str(), name) : name;
            haveFile = true;
        } else if (Is(c, "SourceBand")) {
            char* end = nullptr;
            const char* text = CPLGetXMLValue(c, nullptr, "");
            const long band = std::strtol(text, &end, 10);
            if (end == text || *end != '\0' || band < 1 || band > 65536)
                return false; // a mask band ("mask,1") or no number
            source.Band = static_cast<int>(band);
        } else if (Is(c, "SrcRect")) {
            haveSrc = Rectangle(c, source.SrcX, source.SrcY, source.SrcW, source.SrcH);
            if (!haveSrc)
                return false;
        } else if (Is(c, "DstRect")) {
            haveDst = Rectangle(c, source.DstX, source.DstY, source.DstW, source.DstH);
            if (!haveDst)
                return false;
        } else if (Is(c, "SourceProperties")) {
            continue; // the source's size and type, told ahead of opening it
        } else if (complex && Is(c, "NODATA")) {
            if (!SameNoData(CPLGetXMLValue(c, nullptr, ""), bandHasNoData, bandNoData))
                return false;
        } else if (complex && (Is(c, "ScaleOffset") || Is(c, "ScaleRatio"))) {
            const double v = CPLAtof(CPLGetXMLValue(c, nullptr, ""));
            if (v != (Is(c, "ScaleOffset") ? 0.0 : 1.0))
                return false;
        } else {
            return false; // open options, a look-up table, scaling, a mask ...
        }
    }
    if (!haveFile || !haveSrc || !haveDst)
        return false;
    source.Complex = complex;
    if (source.SrcW != source.DstW || source.SrcH != source.DstH) {
        const char* resampling = CPLGetXMLValue(element, "resampling", nullptr);
        if (resampling && !EQUAL(resampling, "nearest"))
            return false;
    }
    return true;
}

} // namespace

bool PlainVrtSources(GDALDatasetH dataset, int band, std::vector<TVrtSource>& sources)
{
    sources.clear();
    if (!dataset || !EQUAL(GDALGetDriverShortName(GDALGetDatasetDriver(dataset)), "VRT"))
        return false;
    const std::string description = GDALGetDescription(dataset);
    if (description.empty())
        return false; // a VRT made in memory: its text is not at hand
    const std::string text = VrtText(description);
    if (text.empty())
        return false;
    const TXml root(CPLParseXMLString(text.c_str()));
    const CPLXMLNode* vrt = root ? CPLGetXMLNode(root.get(), "=VRTDataset") : nullptr;
    if (!vrt || CPLGetXMLValue(vrt, "subClass", nullptr))
        return false; // warped, pansharpened, processed ...
    const std::string folder = description[0] == '<' ? std::string() : std::string(CPLGetPath(description.c_str()));
    const CPLXMLNode* bandNode = nullptr;
    int index = 0;
    for (const CPLXMLNode* c = vrt->psChild; c; c = c->psNext)
        if (Is(c, "VRTRasterBand")) {
            ++index;
            if (std::atoi(CPLGetXMLValue(c, "band", std::to_string(index).c_str())) == band) {
                bandNode = c;
                break;
            }
        }
    if (!bandNode || CPLGetXMLValue(bandNode, "subClass", nullptr))
        return false; // a derived band (a pixel function)
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(GDALGetRasterBand(dataset, band), &hasNoData);
    for (const CPLXMLNode* c = bandNode->psChild; c; c = c->psNext) {
        if (c->eType != CXT_Element || !std::strstr(c->pszValue, "Source"))
            continue;
        TVrtSource source;
        if (!ReadSource(c, folder, hasNoData != 0, noData, source)) {
            sources.clear();
            return false;
        }
        sources.push_back(std::move(source));
    }
    return !sources.empty();
}

bool SourcesCover(const std::vector<TVrtSource>& sources, int w, int h, double maxCells)
{
    // The rectangles' edges cut the mosaic into cells each wholly inside or
    // outside every rectangle; a difference grid over the cells counts the
    // rectangles over each.
    struct TClipped {
        double x0, y0, x1, y1;
    };
    std::vector<TClipped> rects;
    std::vector<double> xs{0.0, double(w)}, ys{0.0, double(h)};
    for (const TVrtSource& s : sources) {
        const TClipped r{std::max(0.0, s.DstX), std::max(0.0, s.DstY), std::min(double(w), s.DstX + s.DstW),
                         std::min(double(h), s.DstY + s.DstH)};
        if (!(r.x0 < r.x1 && r.y0 < r.y1))
            continue;
        rects.push_back(r);
        xs.push_back(r.x0), xs.push_back(r.x1), ys.push_back(r.y0), ys.push_back(r.y1);
    }
    for (std::vector<double>* edges : {&xs, &ys}) {
        std::sort(edges->begin(), edges->end());
        edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
    }
    const std::size_t nx = xs.size() - 1, ny = ys.size() - 1;
    if (double(nx) * double(ny) > maxCells)
        return false;
    std::vector<int> count((nx + 1) * (ny + 1), 0);
    const auto at = [&](const std::vector<double>& edges, double v) {
        return std::size_t(std::lower_bound(edges.begin(), edges.end(), v) - edges.begin());
    };
    for (const TClipped& r : rects) {
        const std::size_t i0 = at(xs, r.x0), i1 = at(xs, r.x1), j0 = at(ys, r.y0), j1 = at(ys, r.y1);
        count[j0 * (nx + 1) + i0] += 1;
        count[j0 * (nx + 1) + i1] -= 1;
        count[j1 * (nx + 1) + i0] -= 1;
        count[j1 * (nx + 1) + i1] += 1;
    }
    // Running sums along rows, then down columns: each cell's count.
    for (std::size_t j = 0; j < ny; ++j)
        for (std::size_t i = 0; i < nx; ++i) {
            int& c = count[j * (nx + 1) + i];
            if (i > 0)
                c += count[j * (nx + 1) + i - 1];
        }
    for (std::size_t j = 1; j < ny; ++j)
        for (std::size_t i = 0; i < nx; ++i)
            count[j * (nx + 1) + i] += count[(j - 1) * (nx + 1) + i];
    for (std::size_t j = 0; j < ny; ++j)
        for (std::size_t i = 0; i < nx; ++i)
            if (count[j * (nx + 1) + i] <= 0)
                return false;
    return true;
}

} // namespace heightdata
