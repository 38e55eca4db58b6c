"""Prints what astropy reads in a 16-bit RGB composite FITS file: the header
figures, then red, green and blue of every pixel, rows from the top of the
picture (the file holds them bottom row first)."""
import sys

from astropy.io import fits

with fits.open(sys.argv[1]) as hdus:
    header = hdus[0].header
    print("NAXIS", header["NAXIS"], header["NAXIS1"], header["NAXIS2"], header["NAXIS3"])
    print("BITPIX", header["BITPIX"], "BZERO", header["BZERO"], "BSCALE", header["BSCALE"])
    print("NCOMBINE", header["NCOMBINE"])
    print("CREATOR", header["CREATOR"])
    print("DATE", header["DATE"])
    data = hdus[0].data
    print("DATA", data.dtype, *data.shape)
    planes, height, width = data.shape
    for y in range(height):
        row = data[:, height - 1 - y, :]
        for x in range(width):
            print(int(row[0, x]), int(row[1, x]), int(row[2, x]))
