// The guard on the files GDAL opens for us: every local file GDAL opens
// (the raster named on the command line, the sources a VRT or a mosaic
// names, overviews, masks and side files beside them) goes through its
// default file layer, and the guard stands in front of that layer. A name
// that is neither a regular file nor a folder (a FIFO, a device, a socket)
// is refused before it is opened, with GDAL's error "NAME: not a regular
// file ...": opening a FIFO would block for ever, and a device may never
// end. GDAL's other file systems (/vsimem/, archives, the network with its
// own time-outs) are left as they are.
#pragma once

namespace heightdata {

// Puts the guard in front of GDAL's default file layer; once per process,
// before any raster is opened (later calls do nothing). Not thread-safe
// against other GDAL calls running at the same time.
void InstallGdalFileGuard();

} // namespace heightdata
