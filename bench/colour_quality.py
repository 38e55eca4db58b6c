#!/usr/bin/python3
"""How close a colour picture is to the noise-free colour scene, colour by colour.

    colour_quality.py scene.bmp picture.(bmp|tif|png) [--margin PX]

The picture is laid on the scene as bench/stack_quality.py lays it (best
normalised correlation of the gray levels, to a fraction of a pixel); then,
over its central part:

  psnr_r, psnr_g, psnr_b  10 log10(255^2 / mean squared residual) of each
        colour after the linear fit a * picture + b that best matches the
        scene's same colour;
  psnr_rgb  the same over the three colours at once (their mean squared
        residual): how close the colour picture is to the colour scene;
  fringe  the root mean square of the colour error at edges: of the fitted
        picture's red minus green and blue minus green, less the scene's,
        over the pixels where the scene's gray gradient is in its top tenth
        (where bilinear demosaicing leaves false colour and zipper).

Needs the Debian packages python3-numpy, python3-scipy and python3-opencv.
"""
import argparse
import os
import sys

import cv2
import numpy as np
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stack_quality  # noqa: E402


def colours(path):
    picture = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if picture is None:
        sys.exit("cannot read a picture from " + path)
    if picture.ndim == 2:  # a grey picture has the same three colours
        picture = np.stack([picture] * 3, axis=2)
    picture = picture[:, :, :3].astype(np.float64)
    if picture.max() > 255.5:
        picture *= 255.0 / 65535.0
    return picture  # blue, green, red


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scene")
    parser.add_argument("picture")
    parser.add_argument("--margin", type=int, default=24)
    arguments = parser.parse_args()
    m = arguments.margin
    _, _, _, (ox, oy) = stack_quality.measure(arguments.scene, arguments.picture, m)
    scene = colours(arguments.scene)
    picture = colours(arguments.picture)[m:-m, m:-m]
    rows, columns = np.mgrid[0:picture.shape[0], 0:picture.shape[1]].astype(np.float64)
    fitted = np.empty_like(picture)
    truth = np.empty_like(picture)
    psnr = []
    squares = []
    for c in range(3):
        truth[:, :, c] = ndimage.map_coordinates(scene[:, :, c], [rows + oy + m, columns + ox + m], order=3,
                                                 mode="nearest")
        own = picture[:, :, c]
        a, b = np.linalg.lstsq(np.stack([own.ravel(), np.ones(own.size)], axis=1), truth[:, :, c].ravel(),
                               rcond=None)[0]
        fitted[:, :, c] = a * own + b
        squares.append(np.mean((truth[:, :, c] - fitted[:, :, c]) ** 2))
        psnr.append(10 * np.log10(255.0 ** 2 / squares[-1]))
    gray = truth.mean(axis=2)
    gradient = np.hypot(ndimage.sobel(gray, 0), ndimage.sobel(gray, 1))
    edges = gradient >= np.percentile(gradient, 90)
    error_rg = (fitted[:, :, 2] - fitted[:, :, 1]) - (truth[:, :, 2] - truth[:, :, 1])
    error_bg = (fitted[:, :, 0] - fitted[:, :, 1]) - (truth[:, :, 0] - truth[:, :, 1])
    fringe = np.sqrt(np.mean(np.concatenate([error_rg[edges], error_bg[edges]]) ** 2))
    psnr_rgb = 10 * np.log10(255.0 ** 2 / np.mean(squares))
    print("psnr_r %.2f psnr_g %.2f psnr_b %.2f fringe %.2f psnr_rgb %.2f" % (psnr[2], psnr[1], psnr[0], fringe, psnr_rgb))


if __name__ == "__main__":
    main()
