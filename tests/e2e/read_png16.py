"""Prints what PIL and OpenCV read in a 16-bit PNG composite: PIL's size,
mode and text notes, then OpenCV's sample type, shape, and the sum and the
largest of its samples."""
import sys

import cv2
from PIL import Image

with Image.open(sys.argv[1]) as picture:
    print("PIL", picture.size[0], picture.size[1], picture.mode)
    for key in ("Software", "Comment"):
        print(key, picture.info.get(key))
samples = cv2.imread(sys.argv[1], cv2.IMREAD_UNCHANGED)
print("OpenCV", samples.dtype, *samples.shape)
print("SUM", int(samples.astype("int64").sum()), "MAX", int(samples.max()))
