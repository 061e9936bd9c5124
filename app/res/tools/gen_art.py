#!/usr/bin/env python3
"""Draws the program's pictures, bitmaps and icon.

Usage: gen_art.py <output folder>

Writes gif303.gif .. gif311.gif (dialog backgrounds, drive pictures, splash,
hint pane), bmp401.bmp .. bmp408.bmp (button and toggle faces, button mask)
and icon302.ico (16, 32 and 48 pixels). Everything is drawn procedurally with
the standard library only, so the output is byte-identical on every run and
on every machine: no clock, no randomness, no tool versions, and only
arithmetic whose results are exactly specified (no trigonometry).
"""
import os
import struct
import sys

# Palette of the skin.
ACCENT_DARK = (27, 58, 92)
ACCENT = (42, 111, 151)
ACCENT_LIGHT = (97, 165, 194)
BODY_TOP = (248, 250, 252)
BODY_BOTTOM = (237, 241, 245)
FOOTER = (228, 233, 239)
FOOTER_LINE = (203, 211, 220)
PANEL = (214, 215, 214)  # the format dialog's slider colour
PANEL_LINE = (194, 197, 196)
SLATE = (58, 70, 84)
WHITE = (255, 255, 255)
NOTE = (255, 248, 225)
NOTE_LINE = (230, 216, 168)
NOTE_ACCENT = (242, 176, 30)


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


class Canvas:
    def __init__(self, w, h, colour=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(colour) for _ in range(w * h)]
        self.alpha = None

    def blend(self, x, y, colour, a):
        if a <= 0.0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        p = self.px[y * self.w + x]
        if a >= 1.0:
            p[0], p[1], p[2] = colour
        else:
            for i in range(3):
                p[i] += (colour[i] - p[i]) * a

    def fill_rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y * self.w + x][:] = colour

    def vgradient(self, x0, y0, x1, y1, top, bottom):
        n = max(1, y1 - y0 - 1)
        for y in range(max(0, y0), min(self.h, y1)):
            c = lerp(top, bottom, (y - y0) / n)
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y * self.w + x][:] = c

    def hgradient(self, x0, y0, x1, y1, left, right):
        n = max(1, x1 - x0 - 1)
        cols = [lerp(left, right, (x - x0) / n) for x in range(x0, x1)]
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y * self.w + x][:] = cols[x - x0]

    def shape(self, coverage, box, colour_at, alpha=1.0, samples=4):
        """Paints a shape given by coverage(x, y) -> inside (float coords),
        anti-aliased by samples x samples supersampling inside box."""
        x0, y0, x1, y1 = box
        step = 1.0 / samples
        offs = [(i + 0.5) * step for i in range(samples)]
        total = samples * samples
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                hits = 0
                for oy in offs:
                    for ox in offs:
                        if coverage(x + ox, y + oy):
                            hits += 1
                if hits:
                    self.blend(x, y, colour_at(x, y), alpha * hits / total)

    def rounded_rect(self, x0, y0, x1, y1, r, colour_at, alpha=1.0):
        def inside(px, py):
            return in_rounded(px, py, x0, y0, x1, y1, r)
        self.shape(inside, (int(x0), int(y0), int(x1) + 1, int(y1) + 1), colour_at, alpha)

    def ring(self, cx, cy, r, width, colour, alpha, clip=None):
        ro2, ri2 = (r + width / 2) ** 2, (r - width / 2) ** 2

        def inside(px, py):
            if clip and not (clip[0] <= px < clip[2] and clip[1] <= py < clip[3]):
                return False
            d2 = (px - cx) ** 2 + (py - cy) ** 2
            return ri2 <= d2 <= ro2
        box = (int(cx - r - width), int(cy - r - width), int(cx + r + width) + 2, int(cy + r + width) + 2)
        self.shape(inside, box, lambda x, y: colour, alpha)

    def disc(self, cx, cy, r, colour, alpha=1.0):
        r2 = r * r
        box = (int(cx - r) - 1, int(cy - r) - 1, int(cx + r) + 2, int(cy + r) + 2)
        self.shape(lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r2, box, lambda x, y: colour, alpha)

    def rgb_bytes(self):
        return [tuple(int(c + 0.5) if c > 0 else 0 for c in p) for p in self.px]


def in_rounded(px, py, x0, y0, x1, y1, r):
    if px < x0 or px >= x1 or py < y0 or py >= y1:
        return False
    cx = x0 + r if px < x0 + r else x1 - r if px > x1 - r else px
    cy = y0 + r if py < y0 + r else y1 - r if py > y1 - r else py
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def in_shield(u, v):
    """The logo's shield in unit coordinates (0..1 both ways)."""
    half = 0.36
    top = 0.10 + 0.05 * (1.0 - ((u - 0.5) / half) ** 2)
    if v < top or v > 0.93:
        return False
    if v <= 0.52:
        w = half
    else:
        t = (v - 0.52) / 0.41
        w = half * (1.0 - t * t)
    return abs(u - 0.5) <= w


def in_keyhole(u, v):
    if (u - 0.5) ** 2 + (v - 0.42) ** 2 <= 0.095 ** 2:
        return True
    if 0.42 <= v <= 0.70:
        w = 0.035 + (v - 0.42) * 0.12
        return abs(u - 0.5) <= w
    return False


def draw_logo(c, x0, y0, size, fill_top, fill_bottom, hole, alpha=1.0):
    """Shield with a keyhole, size x size pixels at (x0, y0)."""
    def cov(px, py):
        return in_shield((px - x0) / size, (py - y0) / size)

    def col(x, y):
        return lerp(fill_top, fill_bottom, clamp01((y - y0) / size))
    box = (int(x0), int(y0), int(x0 + size) + 1, int(y0 + size) + 1)
    c.shape(cov, box, col, alpha)
    c.shape(lambda px, py: in_keyhole((px - x0) / size, (py - y0) / size), box, lambda x, y: hole, alpha)


# Dialog backgrounds ----------------------------------------------------------

def dialog_background(w, h, header, footer, panel=None):
    c = Canvas(w, h)
    c.vgradient(0, header, w, h - footer, BODY_TOP, BODY_BOTTOM)
    c.hgradient(0, 0, w, header, ACCENT_DARK, ACCENT)
    # Light rings on the right of the header band.
    cx, cy = w - 46, header // 2 + 6
    for r in (18, 32, 46, 60):
        c.ring(cx, cy, r, 2.0, WHITE, 0.10, clip=(0, 0, w, header))
    c.fill_rect(0, header, w, header + 2, ACCENT_LIGHT)
    logo = header - 16
    draw_logo(c, w - 46 - logo / 2, (header - logo) / 2, logo, WHITE, (214, 232, 244), ACCENT_DARK, 0.95)
    if footer:
        c.fill_rect(0, h - footer, w, h, FOOTER)
        c.fill_rect(0, h - footer, w, h - footer + 1, FOOTER_LINE)
    if panel:
        x0, y0, x1, y1 = panel
        c.rounded_rect(x0, y0, x1, y1, 8, lambda x, y: PANEL_LINE)
        c.rounded_rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 7, lambda x, y: PANEL)
    return c


def splash(w, h):
    c = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            t = (x / (w - 1)) * 0.6 + (y / (h - 1)) * 0.4
            c.px[y * w + x][:] = lerp(ACCENT_DARK, ACCENT, t)
    for r in (40, 62, 84, 106, 128):
        c.ring(w - 70, h // 2, r, 2.0, WHITE, 0.08)
    size = 112
    draw_logo(c, (w - size) / 2, (h - size) / 2 - 8, size, WHITE, (200, 224, 240), ACCENT_DARK)
    for i in range(3):
        c.disc(w / 2 - 16 + i * 16, h - 26, 3.0, WHITE, 0.35 + 0.25 * i)
    return c


def hint_pane(w, h):
    c = Canvas(w, h, NOTE_LINE)
    c.fill_rect(1, 0, w - 1, h - 1, NOTE)
    c.fill_rect(1, 0, 6, h - 1, NOTE_ACCENT)
    return c


def drive(w, h, zone):
    """The drive standing upright, connector at the bottom; the zone picture
    has its body filled (drawn over the empty one from the top down)."""
    c = Canvas(w, h, PANEL)
    body = (6, 2, w - 6, h - 24)
    c.rounded_rect(*body, 10, lambda x, y: SLATE)
    inner = (body[0] + 3, body[1] + 3, body[2] - 3, body[3] - 3)
    if zone:
        col = lambda x, y: lerp(ACCENT_LIGHT, ACCENT, clamp01((y - inner[1]) / (inner[3] - inner[1])))
    else:
        col = lambda x, y: lerp((236, 240, 244), (222, 229, 236), clamp01((y - inner[1]) / (inner[3] - inner[1])))
    c.rounded_rect(*inner, 7, col)
    if zone:
        # Padlock in the middle of the filled body.
        cx, cy = w / 2, (inner[1] + inner[3]) / 2
        c.ring(cx, cy - 8, 8, 3.0, WHITE, 0.9, clip=(0, 0, w, cy - 6))
        c.rounded_rect(cx - 11, cy - 7, cx + 11, cy + 10, 3, lambda x, y: WHITE, 0.9)
        c.disc(cx, cy + 1, 2.5, ACCENT)
    else:
        c.fill_rect(int(w / 2) - 12, inner[1] + 12, int(w / 2) + 12, inner[1] + 14, (200, 208, 216))
    # Connector.
    cx0, cx1 = w // 2 - 15, w // 2 + 15
    c.fill_rect(cx0, body[3], cx1, h - 2, (150, 160, 170))
    c.fill_rect(cx0 + 1, body[3], cx1 - 1, h - 3, (196, 203, 210))
    c.fill_rect(cx0 + 6, h - 15, cx0 + 12, h - 9, (110, 120, 130))
    c.fill_rect(cx1 - 12, h - 15, cx1 - 6, h - 9, (110, 120, 130))
    return c


# Button faces, mask and toggle faces -----------------------------------------

def button_face(w, h, top, bottom, border, inner=None):
    c = Canvas(w, h, WHITE)
    c.rounded_rect(0, 0, w, h, 4, lambda x, y: border)
    c.rounded_rect(1, 1, w - 1, h - 1, 3, lambda x, y: lerp(top, bottom, clamp01((y - 1) / (h - 3))))
    if inner:
        c.fill_rect(2, 1, w - 2, 2, inner)
    return c


def button_mask(w, h):
    c = Canvas(w, h, WHITE)
    for y in range(h):
        for x in range(w):
            if in_rounded(x + 0.5, y + 0.5, 0, 0, w, h, 4):
                c.px[y * w + x][:] = (0, 0, 0)
    return c


def toggle(size, checked, hot):
    c = Canvas(size, size, FOOTER)
    if checked:
        border, fill, mark = ACCENT_DARK, ACCENT, WHITE
    elif hot:
        border, fill, mark = ACCENT, (232, 242, 252), ACCENT
    else:
        border, fill, mark = (140, 152, 166), WHITE, (84, 98, 112)
    c.rounded_rect(1, 1, size - 1, size - 1, 3, lambda x, y: border)
    c.rounded_rect(2, 2, size - 2, size - 2, 2, lambda x, y: fill)
    m = size / 2

    def chevron(px, py):
        # Right-pointing (closed) or down-pointing (open) chevron.
        u, v = (px - m, py - m) if not checked else (py - m, px - m)
        return -3.0 <= v <= 3.0 and abs(u - (1.5 - abs(v))) <= 1.0
    c.shape(chevron, (0, 0, size, size), lambda x, y: mark)
    return c


# Encoders --------------------------------------------------------------------

def quantise(pixels, npix):
    """256-colour palette: frequent exact colours first, then 5-bit bucket
    means; other pixels are dithered (4x4 Bayer) to the nearest entry."""
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    ranked = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))
    if len(ranked) <= 256:
        palette = [c for c, _ in ranked]
        return palette, None
    limit = max(64, npix // 100)
    exact = [c for c, n in ranked if n >= limit][:64]
    exact_set = set(exact)
    buckets = {}
    for c, n in ranked:
        if c in exact_set:
            continue
        key = (c[0] >> 3, c[1] >> 3, c[2] >> 3)
        b = buckets.setdefault(key, [0, 0, 0, 0])
        b[0] += c[0] * n
        b[1] += c[1] * n
        b[2] += c[2] * n
        b[3] += n
    means = sorted(buckets.items(), key=lambda kv: (-kv[1][3], kv[0]))
    palette = list(exact)
    for _, (r, g, b, n) in means[:256 - len(palette)]:
        palette.append(((r + n // 2) // n, (g + n // 2) // n, (b + n // 2) // n))
    return palette, exact_set


BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def indexed(canvas):
    pixels = canvas.rgb_bytes()
    palette, exact = quantise(pixels, len(pixels))
    index = {c: i for i, c in enumerate(palette)}
    if exact is None:
        return palette, [index[p] for p in pixels]
    cache = {}

    def nearest(c):
        best, bd = 0, None
        for i, q in enumerate(palette):
            d = (c[0] - q[0]) ** 2 + (c[1] - q[1]) ** 2 + (c[2] - q[2]) ** 2
            if bd is None or d < bd:
                best, bd = i, d
        return best
    out = []
    w = canvas.w
    for n, p in enumerate(pixels):
        if p in exact:
            out.append(index[p])
            continue
        t = BAYER[(n // w) % 4][n % w % 4] - 7.5  # -7.5 .. 7.5
        q = tuple(min(255, max(0, int(v + t * 0.6 + 0.5))) for v in p)
        i = cache.get(q)
        if i is None:
            i = cache[q] = nearest(q)
        out.append(i)
    return palette, out


def lzw(indices, min_size=8):
    clear, eoi = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    acc, nbits = 0, 0

    def emit(code, size):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def reset():
        return {(i,): i for i in range(clear)}, eoi + 1, min_size + 1
    table, next_code, size = reset()
    emit(clear, size)
    cur = ()
    for k in indices:
        nxt = cur + (k,)
        if nxt in table:
            cur = nxt
            continue
        emit(table[cur], size)
        if next_code < 4096:
            table[nxt] = next_code
            if next_code == (1 << size) and size < 12:
                size += 1
            next_code += 1
        else:
            emit(clear, size)
            table, next_code, size = reset()
        cur = (k,)
    if cur:
        emit(table[cur], size)
    emit(eoi, size)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif(canvas):
    palette, idx = indexed(canvas)
    palette = palette + [(0, 0, 0)] * (256 - len(palette))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", canvas.w, canvas.h, 0xF7, 0, 0)
    for c in palette:
        data += bytes(c)
    data += b"\x2c" + struct.pack("<HHHHB", 0, 0, canvas.w, canvas.h, 0)
    data += b"\x08"
    stream = lzw(idx)
    for i in range(0, len(stream), 255):
        chunk = stream[i:i + 255]
        data += bytes([len(chunk)]) + chunk
    data += b"\x00\x3b"
    return bytes(data)


def bmp(canvas):
    w, h = canvas.w, canvas.h
    stride = (w * 3 + 3) & ~3
    pixels = canvas.rgb_bytes()
    body = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = pixels[y * w + x]
            row += bytes((b, g, r))
        row += b"\x00" * (stride - len(row))
        body += row
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    file_header = b"BM" + struct.pack("<IHHI", 14 + len(header) + len(body), 0, 0, 14 + len(header))
    return file_header + header + bytes(body)


def icon_image(size):
    """32-bit image of the logo with alpha from the shape coverage."""
    c = Canvas(size, size)
    cov = [0.0] * (size * size)
    samples = 4
    offs = [(i + 0.5) / samples for i in range(samples)]
    for y in range(size):
        for x in range(size):
            hits = hole = 0
            for oy in offs:
                for ox in offs:
                    u, v = (x + ox) / size, (y + oy) / size
                    if in_shield(u, v):
                        hits += 1
                        if in_keyhole(u, v):
                            hole += 1
            cov[y * size + x] = hits / (samples * samples)
            base = lerp(ACCENT_LIGHT, ACCENT_DARK, clamp01(y / size))
            c.px[y * size + x][:] = base
            if hits:
                c.blend(x, y, WHITE, hole / hits)
    rgb = c.rgb_bytes()
    xor = bytearray()
    mask = bytearray()
    mstride = ((size + 31) // 32) * 4
    for y in range(size - 1, -1, -1):
        mrow = bytearray(mstride)
        for x in range(size):
            r, g, b = rgb[y * size + x]
            a = int(cov[y * size + x] * 255 + 0.5)
            if a == 0:
                r = g = b = 0
                mrow[x // 8] |= 0x80 >> (x % 8)
            xor += bytes((b, g, r, a))
        mask += mrow
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def ico(sizes):
    images = [icon_image(s) for s in sizes]
    data = bytearray(struct.pack("<HHH", 0, 1, len(sizes)))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    for img in images:
        data += img
    return bytes(data)


# Output ----------------------------------------------------------------------

# Device panel of the settings and format dialogs (behind the drive picture,
# which is drawn at the IDC_STATIC_DEVICE rectangle + (15, 5), and the slider).
DEVICE_PANEL = (372, 84, 512, 326)


def artwork():
    face = (15, 26)
    return {
        "gif303.gif": lambda: gif(dialog_background(400, 230, 48, 48)),
        "gif304.gif": lambda: gif(dialog_background(520, 380, 72, 48, DEVICE_PANEL)),
        "gif305.gif": lambda: gif(dialog_background(400, 200, 48, 48)),
        "gif306.gif": lambda: gif(drive(70, 200, False)),
        "gif307.gif": lambda: gif(drive(70, 200, True)),
        "gif308.gif": lambda: gif(splash(360, 200)),
        "gif309.gif": lambda: gif(dialog_background(440, 330, 48, 48)),
        "gif310.gif": lambda: gif(dialog_background(420, 230, 48, 48)),
        "gif311.gif": lambda: gif(hint_pane(418, 56)),
        "bmp401.bmp": lambda: bmp(button_face(*face, (205, 223, 242), (186, 210, 238), (60, 125, 192), (170, 196, 226))),
        "bmp402.bmp": lambda: bmp(button_face(*face, WHITE, (233, 237, 242), ACCENT)),
        "bmp403.bmp": lambda: bmp(button_face(*face, (242, 248, 255), (214, 232, 250), (91, 155, 213))),
        "bmp404.bmp": lambda: bmp(button_face(*face, WHITE, (233, 237, 242), (160, 172, 186))),
        "bmp405.bmp": lambda: bmp(button_mask(*face)),
        "bmp406.bmp": lambda: bmp(toggle(16, True, False)),
        "bmp407.bmp": lambda: bmp(toggle(16, False, True)),
        "bmp408.bmp": lambda: bmp(toggle(16, False, False)),
        "icon302.ico": lambda: ico([16, 32, 48]),
    }


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in artwork().items():
        data = make()
        path = os.path.join(out, name)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
