#!/usr/bin/env python3
"""A peer for bench/subpixel_accuracy.sh: OpenCV's enhanced correlation
coefficient (ECC), seeded by phase correlation over the whole frame, on a
shift (or with the argument "turned", on a rigid motion: shift and angle). Run in a capture folder made by tools/simulate_capture; prints
"frame deltaX deltaY angle_degrees" in the program's sense (the frame's
content is the reference's turned by the angle about the frame centre, then
moved by the shift). Needs python3-opencv."""
import glob
import math
import re
import sys

import cv2
import numpy as np


def grey(path):
    picture = cv2.imread(path, cv2.IMREAD_COLOR).astype(np.float32)
    return picture[:, :, 0] + 2 * picture[:, :, 1] + 2 * picture[:, :, 2]


reference = grey('reference.bmp')
height, width = reference.shape
cx, cy = width // 2, height // 2
window = cv2.createHanningWindow((width, height), cv2.CV_32F)
motion = cv2.MOTION_EUCLIDEAN if 'turned' in sys.argv[1:] else cv2.MOTION_TRANSLATION
criteria = (cv2.TERM_CRITERIA_EPS | cv2.TERM_CRITERIA_COUNT, 200, 1e-7)
frames = sorted(glob.glob('frame*.bmp'), key=lambda name: int(re.findall(r'\d+', name)[0]))
for name in frames:
    number = int(re.findall(r'\d+', name)[0])
    frame = grey(name)
    # Copies: phaseCorrelate may scale its inputs by the window in place.
    (sx, sy), _ = cv2.phaseCorrelate(reference.copy(), frame.copy(), window)
    # frame(W x) = reference(x), W x = R x + t
    warp = np.array([[1, 0, sx], [0, 1, sy]], np.float32)
    try:
        _, warp = cv2.findTransformECC(reference, frame, warp, motion, criteria, None, 1)
    except cv2.error:
        pass
    c, s = float(warp[0, 0]), float(warp[1, 0])
    angle = math.atan2(s, c)
    c, s = math.cos(angle), math.sin(angle)
    tx, ty = float(warp[0, 2]), float(warp[1, 2])
    # t = c0 - R c0 + R d, so d = R^T (t - c0) + c0.
    ux, uy = tx - cx, ty - cy
    dx = c * ux + s * uy + cx
    dy = -s * ux + c * uy + cy
    print(number, '%.4f' % dx, '%.4f' % dy, '%.5f' % math.degrees(angle))
