#!/usr/bin/env python3
"""Drives a real game window on an X server (Xvfb) for the benchmark scripts: finds the window,
resizes it, clicks, holds keys and captures the screen as PNG. Uses only libX11 and libXtst.

  xwin.py wait TITLE SECONDS          wait until a window named TITLE exists
  xwin.py resize TITLE W H            move the window to the screen's corner and give it a new size
  xwin.py click TITLE X Y             left click at window coordinates
  xwin.py key down|up NAME            press or release a key (X keysym name, e.g. Up, space)
  xwin.py shot TITLE FILE.png         the window's area of the screen, as PNG
"""
import ctypes
import ctypes.util
import struct
import sys
import time
import zlib

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

Window = ctypes.c_ulong
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XResizeWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_uint, ctypes.c_uint]
x11.XMoveWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(Window)]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage = None  # a macro in Xlib; the image is freed with XFree on its data and itself below

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("xwin: cannot open the X display")
root = x11.XDefaultRootWindow(display)


def find(title, w=None):
    w = root if w is None else w
    name = ctypes.c_char_p()
    if w != root and x11.XFetchName(display, w, ctypes.byref(name)) and name.value:
        found = name.value.decode(errors="replace") == title
        x11.XFree(name)
        if found:
            return w
    r, p, kids, n = Window(), Window(), ctypes.POINTER(Window)(), ctypes.c_uint()
    if not x11.XQueryTree(display, w, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
        return None
    children = [kids[i] for i in range(n.value)]
    if kids:
        x11.XFree(kids)
    for c in children:
        f = find(title, c)
        if f:
            return f
    return None


def need(title):
    w = find(title)
    if not w:
        sys.exit("xwin: no window named " + title)
    return w


def origin(w):
    x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
    x11.XTranslateCoordinates(display, w, root, 0, 0, ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
    return x.value, y.value


def size(w):
    a = XWindowAttributes()
    x11.XGetWindowAttributes(display, w, ctypes.byref(a))
    return a.width, a.height


def png(file, width, height, rows):
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xffffffff)
    raw = b"".join(b"\0" + r for r in rows)
    with open(file, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def shot(w, file):
    width, height = size(w)
    img = x11.XGetImage(display, w, 0, 0, width, height, 0xffffffff, 2)  # ZPixmap
    if not img:
        sys.exit("xwin: cannot read the window's pixels")
    im = img.contents
    if im.bits_per_pixel != 32:
        sys.exit("xwin: %d bits per pixel is not handled" % im.bits_per_pixel)
    data = ctypes.string_at(im.data, im.bytes_per_line * height)
    rows = []
    for y in range(height):
        line = data[y * im.bytes_per_line: y * im.bytes_per_line + 4 * width]
        # BGRX little-endian pixels to RGB
        b, g, r = line[0::4], line[1::4], line[2::4]
        row = bytearray(3 * width)
        row[0::3], row[1::3], row[2::3] = r, g, b
        rows.append(bytes(row))
    png(file, width, height, rows)


def main(a):
    if a[0] == "wait":
        end = time.time() + float(a[2])
        while not find(a[1]):
            if time.time() > end:
                sys.exit("xwin: no window named %s after %s s" % (a[1], a[2]))
            time.sleep(0.2)
    elif a[0] == "resize":
        # At the screen's corner, so the whole window stays on the screen and can be captured.
        w = need(a[1])
        x11.XMoveWindow(display, w, 0, 0)
        x11.XResizeWindow(display, w, int(a[2]), int(a[3]))
    elif a[0] == "click":
        w = need(a[1])
        ox, oy = origin(w)
        xtst.XTestFakeMotionEvent(display, -1, ox + int(float(a[2])), oy + int(float(a[3])), 0)
        x11.XSync(display, 0)
        time.sleep(0.05)
        xtst.XTestFakeButtonEvent(display, 1, 1, 0)
        x11.XSync(display, 0)
        time.sleep(0.08)
        xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    elif a[0] == "key":
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(a[2].encode()))
        xtst.XTestFakeKeyEvent(display, code, 1 if a[1] == "down" else 0, 0)
    elif a[0] == "shot":
        shot(need(a[1]), a[2])
    else:
        sys.exit(__doc__)
    x11.XSync(display, 0)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
