#!/usr/bin/python3
"""How close a stacked picture is to the noise-free scene, and how sharp.

    stack_quality.py scene.bmp stack.(bmp|tif|png) [--margin PX]

The stack is laid on the scene by the best normalised correlation of its
central part (whole pixels, then a parabola through the peak for the
fraction), the scene being resampled there by cubic splines. Over that part:

  psnr  10 log10(255^2 / mean squared residual) of the stack's gray level
        after the linear brightness fit a * stack + b that best matches the
        scene (least squares), so a stack brighter or dimmer than the scene
        is not penalised;
  dog   the root mean square of the difference of Gaussians (sigma 1 minus
        sigma 2 pixels) of the fitted stack: fine detail in scene gray levels;
  dog_scene  the same measure on the scene.

Needs the Debian packages python3-numpy, python3-scipy and python3-opencv.
"""
import argparse
import sys

import cv2
import numpy as np
from scipy import ndimage


def gray(path):
    picture = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if picture is None:
        sys.exit("cannot read " + path)
    picture = picture.astype(np.float64)
    if picture.ndim == 3:
        picture = picture[:, :, :3].mean(axis=2)
    return picture


def peak_fraction(minus, centre, plus):
    denominator = minus - 2 * centre + plus
    return 0.0 if denominator >= 0 else 0.5 * (minus - plus) / denominator


def measure(scene_path, stack_path, margin):
    scene = gray(scene_path)
    stack = gray(stack_path)
    template = stack[margin:-margin, margin:-margin]
    score = cv2.matchTemplate(scene.astype(np.float32), template.astype(np.float32), cv2.TM_CCOEFF_NORMED)
    _, _, _, (ix, iy) = cv2.minMaxLoc(score)
    fx = peak_fraction(score[iy, ix - 1], score[iy, ix], score[iy, ix + 1]) if 0 < ix < score.shape[1] - 1 else 0.0
    fy = peak_fraction(score[iy - 1, ix], score[iy, ix], score[iy + 1, ix]) if 0 < iy < score.shape[0] - 1 else 0.0
    rows, columns = np.mgrid[0:template.shape[0], 0:template.shape[1]].astype(np.float64)
    truth = ndimage.map_coordinates(scene, [rows + iy + fy, columns + ix + fx], order=3, mode="nearest")
    a, b = np.linalg.lstsq(np.stack([template.ravel(), np.ones(template.size)], axis=1), truth.ravel(),
                           rcond=None)[0]
    fitted = a * template + b
    residual = truth - fitted
    psnr = 10 * np.log10(255.0 ** 2 / np.mean(residual ** 2))

    def dog(picture):
        return float(np.sqrt(np.mean((ndimage.gaussian_filter(picture, 1.0) - ndimage.gaussian_filter(picture, 2.0)) ** 2)))

    return psnr, dog(fitted), dog(truth), (ix + fx - margin, iy + fy - margin)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scene")
    parser.add_argument("stack")
    parser.add_argument("--margin", type=int, default=24)
    arguments = parser.parse_args()
    psnr, dog, dog_scene, offset = measure(arguments.scene, arguments.stack, arguments.margin)
    print("psnr %.2f dog %.3f dog_scene %.3f offset %.2f %.2f" % (psnr, dog, dog_scene, offset[0], offset[1]))


if __name__ == "__main__":
    main()
