#!/usr/bin/python3
# Draws the program's PNG artwork into resources/; run from anywhere with: /usr/bin/python3 scripts/make_art.py (needs python3-pil, fonts-dejavu-core)
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

SS = 4  # every image is drawn at four times its size, then scaled down
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "resources")
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

WHITE = (255, 255, 255)
QEL_RED = (200, 66, 64)


# ---------------------------------------------------------------- helpers

class Pen:
    """Draws on a large canvas in unit coordinates (0..1 across the width)."""

    def __init__(self, img):
        self.img = img
        self.draw = ImageDraw.Draw(img)
        self.w, self.h = img.size

    def px(self, v):
        return v * self.w

    def pt(self, x, y):
        return (x * self.w, y * self.w)

    def line(self, pts, width, fill=255):
        """Polyline with round caps and round joins."""
        p = [self.pt(x, y) for x, y in pts]
        w = self.px(width)
        self.draw.line(p, fill=fill, width=int(round(w)), joint="curve")
        for x, y in p:
            self.disc_px(x, y, w / 2, fill)

    def disc_px(self, cx, cy, r, fill=255):
        self.draw.ellipse((cx - r, cy - r, cx + r, cy + r), fill=fill)

    def disc(self, cx, cy, r, fill=255):
        self.disc_px(self.px(cx), self.px(cy), self.px(r), fill)

    def ring(self, cx, cy, r, width, fill=255):
        cx, cy, r, w = self.px(cx), self.px(cy), self.px(r), self.px(width)
        self.draw.ellipse((cx - r, cy - r, cx + r, cy + r), outline=fill, width=int(round(w)))

    def rrect(self, x0, y0, x1, y1, radius, fill=255, outline=None, width=0):
        self.draw.rounded_rectangle(
            (self.px(x0), self.px(y0), self.px(x1), self.px(y1)),
            radius=self.px(radius), fill=fill, outline=outline, width=int(round(self.px(width))))

    def poly(self, pts, fill=255):
        self.draw.polygon([self.pt(x, y) for x, y in pts], fill=fill)


def mask_canvas(w, h):
    return Image.new("L", (w * SS, h * SS), 0)


def shrink(img, w, h):
    return img.resize((w, h), Image.LANCZOS)


def tint(mask, colour, opacity=1.0):
    """White-on-transparent (or any flat colour) RGBA image from a coverage mask."""
    alpha = mask if opacity >= 1.0 else mask.point(lambda v: int(round(v * opacity)))
    img = Image.new("RGBA", mask.size, colour + (0,))
    img.putalpha(alpha)
    return img


def flat_glyph(w, h, painter, colour=WHITE, opacity=1.0):
    m = mask_canvas(w, h)
    painter(Pen(m))
    return tint(shrink(m, w, h), colour, opacity)


def save(img, name):
    path = os.path.join(OUT, name)
    img.save(path, optimize=True)
    print("%-24s %4d x %-4d %7d bytes" % (name, img.size[0], img.size[1], os.path.getsize(path)))


# ---------------------------------------------------------------- glyphs

def paint_arrow_left(p):
    p.line([(0.80, 0.50), (0.22, 0.50)], 0.11)
    p.line([(0.47, 0.25), (0.22, 0.50), (0.47, 0.75)], 0.11)


def paint_plus(p):
    p.line([(0.22, 0.50), (0.78, 0.50)], 0.15)
    p.line([(0.50, 0.22), (0.50, 0.78)], 0.15)


def paint_minus(p):
    p.line([(0.22, 0.50), (0.78, 0.50)], 0.15)


def paint_cancel(p):
    p.ring(0.50, 0.50, 0.44, 0.07)
    p.line([(0.34, 0.34), (0.66, 0.66)], 0.085)
    p.line([(0.66, 0.34), (0.34, 0.66)], 0.085)


def gear_outline(cx, cy, r_tip, r_root, teeth, phase):
    pts = []
    period = 2 * math.pi / teeth
    for i in range(teeth):
        a = phase + i * period
        for frac, r in ((-0.30, r_root), (-0.17, r_tip), (0.17, r_tip), (0.30, r_root)):
            pts.append((cx + r * math.cos(a + frac * period), cy + r * math.sin(a + frac * period)))
        # a few points along the root circle between teeth
        for frac in (0.40, 0.50, 0.60):
            pts.append((cx + r_root * math.cos(a + frac * period), cy + r_root * math.sin(a + frac * period)))
    return pts


def paint_gears(p):
    # large gear, lower left
    p.poly(gear_outline(0.39, 0.61, 0.33, 0.255, 10, 0.0))
    p.disc(0.39, 0.61, 0.10, fill=0)
    # small gear, upper right, turned half a tooth so the teeth interleave
    p.poly(gear_outline(0.755, 0.255, 0.205, 0.15, 7, math.pi / 7 + 0.3))
    p.disc(0.755, 0.255, 0.065, fill=0)


def paint_keyboard(p):
    x0, y0, x1, y1 = 0.08, 0.22, 0.92, 0.78
    stroke = 0.05
    p.rrect(x0, y0, x1, y1, 0.06, fill=None, outline=255, width=stroke)
    keys = 7
    kw = (x1 - x0) / keys
    # white-key dividers
    for i in range(1, keys):
        x = x0 + i * kw
        p.rrect(x - 0.012, y0, x + 0.012, y1, 0.0)
    # black keys after white keys 1, 2, 4, 5, 6
    bw = kw * 0.62
    for i in (1, 2, 4, 5, 6):
        x = x0 + i * kw
        p.rrect(x - bw / 2, y0, x + bw / 2, y0 + (y1 - y0) * 0.58, 0.015)


def paint_search(p):
    p.ring(0.42, 0.42, 0.25, 0.075)
    p.line([(0.61, 0.61), (0.82, 0.82)], 0.12)


def paint_menu(p):
    for y in (0.28, 0.50, 0.72):
        p.line([(0.20, y), (0.80, y)], 0.10)


def paint_text_t(p, dx=0.0, dy=0.0, fill=255):
    p.rrect(0.18 + dx, 0.16 + dy, 0.82 + dx, 0.33 + dy, 0.03, fill=fill)
    p.rrect(0.415 + dx, 0.16 + dy, 0.585 + dx, 0.84 + dy, 0.03, fill=fill)


# ---------------------------------------------------------------- composite images

def two_tone_text(size):
    big = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    back = mask_canvas(size, size)
    paint_text_t(Pen(back), 0.045, 0.045)
    front = mask_canvas(size, size)
    paint_text_t(Pen(front))
    big.alpha_composite(tint(back, (96, 140, 214)))
    big.alpha_composite(tint(front, WHITE))
    return shrink(big, size, size)


def keyboard_strip():
    frame_off = flat_glyph(128, 128, paint_keyboard, opacity=0.35)
    frame_on = flat_glyph(128, 128, paint_keyboard)
    strip = Image.new("RGBA", (128, 256), (0, 0, 0, 0))
    strip.paste(frame_off, (0, 0))
    strip.paste(frame_on, (0, 128))
    return strip


def vertical_gradient(w, h, top, bottom):
    ramp = Image.linear_gradient("L").resize((w, h), Image.BICUBIC)
    return Image.composite(Image.new("RGBA", (w, h), bottom + (255,)),
                           Image.new("RGBA", (w, h), top + (255,)), ramp)


def picture_card(size, box, radius, frame_px):
    """A framed little landscape (sky, sun, hills) as an RGBA layer of the given canvas size."""
    x0, y0, x1, y1 = box
    layer = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    d.rounded_rectangle(box, radius=radius, fill=(255, 255, 255, 255))
    ix0, iy0, ix1, iy1 = x0 + frame_px, y0 + frame_px, x1 - frame_px, y1 - frame_px
    inner = Image.new("RGBA", (ix1 - ix0, iy1 - iy0), (0, 0, 0, 0))
    iw, ih = inner.size
    inner.paste(vertical_gradient(iw, ih, (120, 200, 255), (210, 236, 255)), (0, 0))
    di = ImageDraw.Draw(inner)
    r = ih * 0.13
    di.ellipse((iw * 0.70 - r, ih * 0.28 - r, iw * 0.70 + r, ih * 0.28 + r), fill=(255, 196, 54, 255))
    di.polygon([(-iw * 0.05, ih), (iw * 0.33, ih * 0.38), (iw * 0.78, ih)], fill=(58, 150, 96, 255))
    di.polygon([(iw * 0.35, ih), (iw * 0.68, ih * 0.55), (iw * 1.08, ih)], fill=(34, 112, 74, 255))
    clip = Image.new("L", inner.size, 0)
    ImageDraw.Draw(clip).rounded_rectangle((0, 0, iw - 1, ih - 1), radius=max(1, radius - frame_px), fill=255)
    inner.putalpha(Image.composite(inner.getchannel("A"), clip, clip))
    layer.alpha_composite(inner, (ix0, iy0))
    return layer


def shadow_of(layer, blur, offset, opacity):
    a = layer.getchannel("A").point(lambda v: int(v * opacity))
    sh = Image.new("RGBA", layer.size, (10, 10, 40, 0))
    sh.putalpha(a)
    sh = sh.filter(ImageFilter.GaussianBlur(blur))
    out = Image.new("RGBA", layer.size, (0, 0, 0, 0))
    out.alpha_composite(sh, offset)
    return out


def app_icon():
    n = 1024 * SS
    u = n / 1.0
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))

    # rounded square with a blue-violet gradient
    m = int(0.055 * u)
    bg = vertical_gradient(n, n, (52, 132, 235), (96, 52, 200))
    shape = Image.new("L", (n, n), 0)
    ImageDraw.Draw(shape).rounded_rectangle((m, m, n - m, n - m), radius=int(0.21 * u), fill=255)
    img.paste(bg, (0, 0), shape)

    def box(x0, y0, x1, y1):
        return (int(x0 * u), int(y0 * u), int(x1 * u), int(y1 * u))

    # large picture behind, small picture in front: the same image at two sizes
    big = picture_card(n, box(0.30, 0.20, 0.82, 0.60), int(0.035 * u), int(0.028 * u))
    small = picture_card(n, box(0.17, 0.52, 0.46, 0.76), int(0.025 * u), int(0.018 * u))
    for layer in (big, small):
        img.alpha_composite(shadow_of(layer, 0.012 * u, (0, int(0.010 * u)), 0.45))
        img.alpha_composite(layer)

    # resize arrow from the small picture's corner towards the large one's
    arrow = Image.new("L", (n, n), 0)
    pen = Pen(arrow)
    a0, a1 = (0.54, 0.84), (0.80, 0.66)
    pen.line([a0, a1], 0.040)
    ang = math.atan2(a1[1] - a0[1], a1[0] - a0[0])
    head = 0.085
    for tip, dirn in ((a1, ang), (a0, ang + math.pi)):
        left = (tip[0] - head * math.cos(dirn - 0.55), tip[1] - head * math.sin(dirn - 0.55))
        right = (tip[0] - head * math.cos(dirn + 0.55), tip[1] - head * math.sin(dirn + 0.55))
        pen.line([left, tip, right], 0.040)
    arrow_layer = tint(arrow, WHITE)
    img.alpha_composite(shadow_of(arrow_layer, 0.008 * u, (0, int(0.006 * u)), 0.35))
    img.alpha_composite(arrow_layer)

    # keep everything inside the rounded square
    img.putalpha(Image.composite(img.getchannel("A"), shape, shape))
    return img


def logo_wordmark():
    w, h = 680, 219
    big = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    try:
        font = ImageFont.truetype(FONT_BOLD, 220 * SS)
    except OSError:
        sys.exit("make_art: %s not found (apt-get install fonts-dejavu-core)" % FONT_BOLD)
    text = "Qel"
    l, t, r, b = d.textbbox((0, 0), text, font=font)  # b includes the tail of the Q
    baseline = d.textbbox((0, 0), "E", font=font)[3]
    # white letters followed by a red square full stop, centred as a whole
    gap, dot = 16 * SS, 44 * SS
    total = (r - l) + gap + dot
    x = (w * SS - total) // 2 - l
    y = (h * SS - (b - t)) // 2 - t
    d.text((x, y), text, font=font, fill=WHITE + (255,))
    dx = x + r + gap
    d.rounded_rectangle((dx, y + baseline - dot, dx + dot, y + baseline), radius=7 * SS, fill=QEL_RED + (255,))
    return shrink(big, w, h)


# ---------------------------------------------------------------- main

def main():
    os.makedirs(OUT, exist_ok=True)
    arrow_left = flat_glyph(128, 128, paint_arrow_left)
    save(arrow_left, "arrow_left_w128.png")
    save(flat_glyph(64, 64, paint_plus), "add_w64.png")
    save(flat_glyph(128, 128, paint_cancel), "cancel_w128.png")
    save(arrow_left.transpose(Image.FLIP_LEFT_RIGHT), "arrow_right_w128.png")
    save(flat_glyph(64, 64, paint_minus), "del_w64.png")
    save(flat_glyph(128, 128, paint_gears), "gears_w128.png")
    icon = app_icon()
    save(shrink(icon, 1024, 1024), "icon1024.png")
    save(shrink(icon, 512, 512), "icon512.png")
    save(flat_glyph(128, 128, paint_keyboard), "keyboard2onoff.png")
    save(keyboard_strip(), "keyboard_w128_2f.png")
    save(logo_wordmark(), "logo_Qel_680x219.png")
    save(flat_glyph(256, 256, paint_search), "search_w256.png")
    save(flat_glyph(128, 128, paint_menu), "menu.png")
    save(flat_glyph(256, 256, paint_text_t), "text_w256.png")
    save(two_tone_text(256), "text_b256.png")


if __name__ == "__main__":
    main()
