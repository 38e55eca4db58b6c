#pragma once

namespace qv {

// How the colours missing at each site of a Bayer mosaic are made.
enum class BayerRule {
    Bilinear,  // the mean of the neighbours of that colour (demosaicBayer)
    Gradient,  // the same corrected by the site's own colour gradient (demosaicBayerGradient)
};

}  // namespace qv
