// TGdalErrors: what GDAL says during a read, as the one line's reason. A
// server's answer is its HTTP status, never the error page GDAL's
// tile-service messages carry, whichever failure came first; other
// failures are the first one, without markup.
#include "heightdata/GdalErrors.h"

#include <gtest/gtest.h>

#include <cpl_error.h>

#include <string>
#include <vector>

namespace {

using heightdata::TGdalErrors;

// GDAL's tile service (the WMS driver) on a 404 from nginx.
const char* const cNginx404 = "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n"
                              "<center><h1>404 Not Found</h1></center>\r\n<hr><center>nginx/1.22.1</center>\r\n"
                              "</body>\r\n</html>\r\n";

std::string Said(const std::vector<std::pair<CPLErr, std::string>>& messages)
{
    const TGdalErrors errors;
    for (const auto& [level, text] : messages)
        CPLError(level, CPLE_AppDefined, "%s", text.c_str());
    return errors.Message("the samples cannot be read");
}

TEST(GdalErrorsTest, AServersAnswerIsItsStatusAndAnyOtherFailureTheFirstWithoutMarkup)
{
    const std::string page = cNginx404;
    const struct {
        const char* what;
        std::vector<std::pair<CPLErr, std::string>> messages;
        const char* want;
    } cases[] = {
        {"a tile service's 404, after the cached tile that follows from it",
         {{CE_Failure, "/home/u/.cache/terrain-fly/tiles/3/8/38c2: No such file or directory"},
          {CE_Failure, "GDALWMS: Unable to open downloaded block."},
          {CE_Failure, "GDALWMS: Unable to download block 534, 360.\nURL: " + page +
                           "\n  HTTP status code: 404, error: " + page}},
         "the server answered HTTP 404"},
        {"GDAL's HTTP fetch", {{CE_Failure, "HTTP error code : 500"}}, "the server answered HTTP 500"},
        {"curl's failure has no status",
         {{CE_Failure, "GDALWMS: Unable to download block 1, 2.\n  HTTP status code: 0, error: Connection refused"}},
         "GDALWMS: Unable to download block 1, 2. HTTP status code: 0, error: Connection refused"},
        {"a page without a status", {{CE_Failure, "Bad answer. Server response: <!DOCTYPE html><html>x</html>"}},
         "Bad answer. Server response"},
        {"the first failure", {{CE_Failure, "dem.tif: TIFFReadDirectory failed"}, {CE_Failure, "second"}},
         "dem.tif: TIFFReadDirectory failed"},
        {"warnings are no failure", {{CE_Warning, "HTTP status code: 404"}}, "the samples cannot be read"},
        {"nothing said", {}, "the samples cannot be read"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Said(c.messages), c.want) << c.what;
}

} // namespace
