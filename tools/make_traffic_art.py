# Writes the traffic art: the road users of the `Bot` clip (14 cars, 2 cyclists), their shadows, the
# blinking alarm lights of the parked cars and the barrier, as SVG drawings under assets/art/svg/traffic
# and the symbols in assets/art/symbols/traffic.json.
# Run it again after changing a body style or a colour: python3 tools/make_traffic_art.py
import json
import os

ART = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'assets', 'art'))
SVG = os.path.join(ART, 'svg', 'traffic')

# Body styles: half width W, half length L (pixels), and where the glass and the roof go, as fractions
# of the length from the front (0) to the back (1).
STYLES = {
    'hatchback': dict(W=15, L=27, ws=(0.30, 0.43), roof=(0.43, 0.80), rw=(0.80, 0.90)),
    'saloon':    dict(W=15, L=30, ws=(0.30, 0.42), roof=(0.42, 0.68), rw=(0.68, 0.78)),
    'estate':    dict(W=15, L=31, ws=(0.28, 0.40), roof=(0.40, 0.86), rw=(0.86, 0.93)),
    'van':       dict(W=17, L=34, ws=(0.12, 0.23), roof=(0.23, 0.97), rw=None),
    'taxi':      dict(W=15, L=30, ws=(0.30, 0.42), roof=(0.42, 0.68), rw=(0.68, 0.78)),
    'pickup':    dict(W=16, L=33, ws=(0.24, 0.34), roof=(0.34, 0.52), rw=(0.52, 0.57)),
}

# The 14 cars of the clip, frame by frame: style and paint (dark edge, body, highlight). Frames 1 to 8
# are the parked cars, which carry the alarm lights; every frame can also drive.
CARS = [
    ('hatchback', ('#8e1a16', '#d8352b', '#f26a55')),   # red
    ('saloon',    ('#173b73', '#2f63b8', '#6a98e0')),   # blue
    ('estate',    ('#1f5a2c', '#3a8a48', '#72bd79')),   # green
    ('van',       ('#9aa2ab', '#eef1f4', '#ffffff')),   # white
    ('taxi',      ('#a87a00', '#f3bb12', '#ffe060')),   # yellow
    ('pickup',    ('#7a3a0b', '#d46a1a', '#f3a057')),   # orange
    ('hatchback', ('#0f5a5c', '#1f9a9a', '#62cfc8')),   # teal
    ('saloon',    ('#6c737c', '#b9c0c8', '#e7ebef')),   # silver
    ('estate',    ('#4a1016', '#7d1f2a', '#b04a55')),   # maroon
    ('van',       ('#1f5f8a', '#4aa3d8', '#8fd0f3')),   # light blue
    ('taxi',      ('#b08600', '#f7c51c', '#ffe680')),   # yellow, second cab
    ('pickup',    ('#16324f', '#2b5d8c', '#5f92c2')),   # navy
    ('hatchback', ('#4e1f6e', '#7e3aa8', '#b27ad6')),   # purple
    ('saloon',    ('#141619', '#30353b', '#5b636c')),   # black
]

# The cyclists: jersey, helmet and bicycle frame colours.
CYCLISTS = [
    dict(jersey=('#a3121b', '#e02a33'), helmet=('#1d2d55', '#3c5fa8'), frame='#1f6fd1', skin='#e5b48f'),
    dict(jersey=('#136b2b', '#2fae4e'), helmet=('#b31f1f', '#f04a3a'), frame='#f0b21a', skin='#c98d62'),
]

GLASS = '''<linearGradient id="glass" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#6a89a8"/>
      <stop offset="1" stop-color="#1d3146"/>
    </linearGradient>'''


def f(v):
    s = ('%.2f' % v).rstrip('0').rstrip('.')
    return '0' if s in ('-0', '') else s


def paint(id_, dark, mid, light):
    return f'''<linearGradient id="{id_}" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="{dark}"/>
      <stop offset="0.2" stop-color="{mid}"/>
      <stop offset="0.5" stop-color="{light}"/>
      <stop offset="0.8" stop-color="{mid}"/>
      <stop offset="1" stop-color="{dark}"/>
    </linearGradient>'''


def car_svg(n, style, colours):
    s = STYLES[style]
    W, L = s['W'], s['L']
    dark, mid, light = colours
    y = lambda t: -L + 2 * L * t  # noqa: E731
    m = 6  # margin for the mirrors and the shadow
    vw, vh = 2 * (W + m), 2 * (L + m)
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{vw}" height="{vh}" viewBox="{-W - m} {-L - m} {vw} {vh}">',
           f'  <!-- Traffic car {n}, a {style} seen from above, front up, centred on its body -->',
           '  <defs>', '    ' + paint('paint', dark, mid, light),
           '    ' + paint('roof', mid, light, light), '    ' + GLASS,
           '    <filter id="soft" x="-30%" y="-20%" width="160%" height="140%"><feGaussianBlur stdDeviation="1.4"/></filter>',
           '  </defs>']
    # soft shadow, down and to the right like the truck's
    out.append(f'  <rect x="{f(-W + 2)}" y="{f(-L + 3.5)}" width="{2 * W}" height="{2 * L}" rx="6" '
               'fill="#000000" opacity="0.32" filter="url(#soft)"/>')
    # tyres peeking out under the body
    for ty in (y(0.20), y(0.78)):
        for tx in (-W - 0.8, W - 2.2):
            out.append(f'  <rect x="{f(tx)}" y="{f(ty - 5)}" width="3" height="10" rx="1.2" fill="#1b1d20"/>')
    rx = 7 if style in ('hatchback', 'saloon', 'taxi', 'estate') else 4.5
    out.append(f'  <rect x="{-W}" y="{-L}" width="{2 * W}" height="{2 * L}" rx="{rx}" fill="url(#paint)" '
               f'stroke="{dark}" stroke-width="0.8"/>')
    # bonnet creases and a sheen
    out.append(f'  <path d="M{f(-W * 0.45)} {f(-L + 3)}Q{f(-W * 0.5)} {f(y(s["ws"][0]) - 4)} {f(-W * 0.62)} {f(y(s["ws"][0]) - 1)}'
               f'M{f(W * 0.45)} {f(-L + 3)}Q{f(W * 0.5)} {f(y(s["ws"][0]) - 4)} {f(W * 0.62)} {f(y(s["ws"][0]) - 1)}" '
               f'fill="none" stroke="{dark}" stroke-width="0.5" opacity="0.55"/>')
    out.append(f'  <ellipse cx="{f(-W * 0.35)}" cy="{f(y(s["ws"][0] * 0.45))}" rx="{f(W * 0.3)}" ry="2" fill="#ffffff" opacity="0.25"/>')
    # headlights and tail lights
    for sx in (-1, 1):
        out.append(f'  <path d="M{f(sx * (W - 1.2))} {f(-L + 4.5)}Q{f(sx * (W - 2))} {f(-L + 1)} {f(sx * (W - 6))} {f(-L + 0.9)}'
                   f'L{f(sx * (W - 6.5))} {f(-L + 2.8)}Z" fill="#fff6c2" stroke="#8c8a70" stroke-width="0.3"/>')
        out.append(f'  <rect x="{f(-W + 1.5 if sx < 0 else W - 6.5)}" y="{f(L - 2.2)}" width="5" height="1.7" rx="0.6" fill="#e0231c"/>')
    ws0, ws1 = y(s['ws'][0]), y(s['ws'][1])
    r0, r1 = y(s['roof'][0]), y(s['roof'][1])
    # windscreen, wider at its foot, with a reflection
    out.append(f'  <path d="M{f(-W + 3.2)} {f(ws0)}H{f(W - 3.2)}L{f(W - 1.6)} {f(ws1)}H{f(-W + 1.6)}Z" '
               'fill="url(#glass)" stroke="#14202d" stroke-width="0.5"/>')
    out.append(f'  <path d="M{f(-W * 0.55)} {f(ws0 + 0.6)}H{f(-W * 0.25)}L{f(-W * 0.45)} {f(ws1 - 0.6)}H{f(-W * 0.8)}Z" fill="#ffffff" opacity="0.28"/>')
    # side windows along the roof
    for sx in (-1, 1):
        x0 = -W + 0.6 if sx < 0 else W - 2.2
        out.append(f'  <rect x="{f(x0)}" y="{f(ws1)}" width="1.6" height="{f(r1 - ws1)}" rx="0.6" fill="#24384d"/>')
    # roof
    out.append(f'  <rect x="{f(-W + 2.4)}" y="{f(r0)}" width="{f(2 * W - 4.8)}" height="{f(r1 - r0)}" rx="3" '
               f'fill="url(#roof)" stroke="{dark}" stroke-width="0.5"/>')
    out.append(f'  <ellipse cx="{f(-W * 0.3)}" cy="{f(r0 + (r1 - r0) * 0.3)}" rx="{f(W * 0.3)}" ry="{f((r1 - r0) * 0.14)}" fill="#ffffff" opacity="0.35"/>')
    if s['rw']:
        w0, w1 = y(s['rw'][0]), y(s['rw'][1])
        out.append(f'  <path d="M{f(-W + 2)} {f(w0)}H{f(W - 2)}L{f(W - 3.5)} {f(w1)}H{f(-W + 3.5)}Z" '
                   'fill="url(#glass)" stroke="#14202d" stroke-width="0.5"/>')
    if style == 'saloon' or style == 'taxi':
        out.append(f'  <path d="M{f(-W + 3)} {f(L - 3.5)}H{f(W - 3)}" stroke="{dark}" stroke-width="0.5" opacity="0.6"/>')
    if style == 'estate':
        for sx in (-1, 1):
            out.append(f'  <rect x="{f(sx * (W - 4.2) - 0.6)}" y="{f(r0 + 2)}" width="1.2" height="{f(r1 - r0 - 4)}" rx="0.5" fill="#2b3036"/>')
    if style == 'van':
        for t in (0.40, 0.55, 0.70, 0.85):
            out.append(f'  <path d="M{f(-W + 3)} {f(y(t))}H{f(W - 3)}" stroke="{dark}" stroke-width="0.6" opacity="0.45"/>')
        out.append(f'  <rect x="{f(-W * 0.45)}" y="{f(y(0.30))}" width="{f(W * 0.9)}" height="5" rx="1.2" fill="#dfe4ea" stroke="#8a929c" stroke-width="0.4"/>')
        out.append(f'  <path d="M{f(-W + 0.4)} {f(y(0.45))}V{f(y(0.75))}" stroke="#2b3036" stroke-width="0.7"/>')
    if style == 'taxi':
        rm = (r0 + r1) / 2
        out.append(f'  <rect x="-7" y="{f(rm - 2.6)}" width="14" height="5.2" rx="1.3" fill="#fdf7d8" stroke="#3a3526" stroke-width="0.5"/>')
        out.append(f'  <path d="M-5 {f(rm)}H5" stroke="#3a3526" stroke-width="1.4" stroke-dasharray="1.4 1.2"/>')
        for sx in (-1, 1):
            out.append(f'  <path d="M{f(sx * (W - 0.4))} {f(y(0.44))}V{f(y(0.66))}" stroke="#1b1d20" stroke-width="1.2" stroke-dasharray="1.6 1.6"/>')
    if style == 'pickup':
        b0 = y(0.60)
        out.append(f'  <rect x="{f(-W + 2)}" y="{f(b0)}" width="{f(2 * W - 4)}" height="{f(L - 2 - b0)}" rx="1.5" fill="#2a2d31" stroke="{dark}" stroke-width="0.6"/>')
        for t in (0.68, 0.76, 0.84, 0.92):
            out.append(f'  <path d="M{f(-W + 3)} {f(y(t))}H{f(W - 3)}" stroke="#464b52" stroke-width="0.8"/>')
        out.append(f'  <rect x="{f(-W + 1)}" y="{f(L - 2.6)}" width="{f(2 * W - 2)}" height="2" rx="0.8" fill="url(#paint)"/>')
    # mirrors
    for sx in (-1, 1):
        out.append(f'  <path d="M{f(sx * W)} {f(ws1 - 1)}L{f(sx * (W + 3.2))} {f(ws1 - 2)}" stroke="#2b3036" stroke-width="0.9" stroke-linecap="round"/>')
        out.append(f'  <rect x="{f(W + 2.2 if sx > 0 else -W - 4.4)}" y="{f(ws1 - 4)}" width="2.2" height="3.6" rx="0.7" fill="{dark}"/>')
    out.append('</svg>')
    return '\n'.join(out) + '\n'


def cyclist_svg(n, c):
    jd, jl = c['jersey']
    hd, hl = c['helmet']
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="32" height="64" viewBox="-16 -32 32 64">
  <!-- Cyclist {n} seen from above, riding up, centred between the wheels -->
  <defs>
    <linearGradient id="jersey" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="{jd}"/>
      <stop offset="0.5" stop-color="{jl}"/>
      <stop offset="1" stop-color="{jd}"/>
    </linearGradient>
    <radialGradient id="helmet" cx="0.4" cy="0.35" r="0.7">
      <stop offset="0" stop-color="{hl}"/>
      <stop offset="1" stop-color="{hd}"/>
    </radialGradient>
    <filter id="soft" x="-40%" y="-20%" width="180%" height="140%"><feGaussianBlur stdDeviation="1.3"/></filter>
  </defs>
  <g fill="#000000" opacity="0.3" filter="url(#soft)">
    <rect x="0.5" y="-21" width="3" height="48" rx="1.5"/>
    <ellipse cx="2" cy="3" rx="8.5" ry="7"/>
  </g>
  <!-- wheels, tyres and mudguards -->
  <rect x="-1.6" y="-25" width="3.2" height="16" rx="1.6" fill="#1b1d20"/>
  <rect x="-1.6" y="9" width="3.2" height="16" rx="1.6" fill="#1b1d20"/>
  <path d="M0 -24.2V-10M0 10V24.2" stroke="#8a9098" stroke-width="0.6"/>
  <!-- frame, saddle and pedals -->
  <path d="M0 -15L0 14" stroke="{c['frame']}" stroke-width="2.2" stroke-linecap="round"/>
  <rect x="-2.4" y="-1" width="4.8" height="3" rx="0.8" fill="#2b2e33"/>
  <path d="M-5.5 5.5H5.5" stroke="#2b2e33" stroke-width="1.4" stroke-linecap="round"/>
  <!-- handlebar with grips, and the arms reaching for it -->
  <path d="M-9 -14.2Q0 -16.4 9 -14.2" fill="none" stroke="#c7cdd4" stroke-width="1.5" stroke-linecap="round"/>
  <path d="M-9.4 -14.1L-7.6 -14.6M9.4 -14.1L7.6 -14.6" stroke="#1b1d20" stroke-width="2" stroke-linecap="round"/>
  <path d="M-6.5 -3.5L-8.3 -13M6.5 -3.5L8.3 -13" stroke="{c['skin']}" stroke-width="2.4" stroke-linecap="round"/>
  <path d="M-6.4 -3.2L-7.3 -8M6.4 -3.2L7.3 -8" stroke="url(#jersey)" stroke-width="3" stroke-linecap="round"/>
  <!-- back and shoulders -->
  <ellipse cx="0" cy="0" rx="7.6" ry="6.8" fill="url(#jersey)" stroke="{jd}" stroke-width="0.6"/>
  <path d="M-4 3.5Q0 5.2 4 3.5" fill="none" stroke="#ffffff" stroke-width="0.9" opacity="0.7"/>
  <!-- helmet with its vents -->
  <ellipse cx="0" cy="-6.8" rx="4.3" ry="5" fill="url(#helmet)" stroke="{hd}" stroke-width="0.5"/>
  <path d="M-1.6 -10V-4.5M1.6 -10V-4.5M0 -11V-4" stroke="{hd}" stroke-width="0.7" opacity="0.9"/>
  <ellipse cx="-1.4" cy="-8.8" rx="1.3" ry="1.6" fill="#ffffff" opacity="0.35"/>
</svg>
'''


LIGHT_OFF = '''<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="-8 -8 16 16">
  <!-- An indicator lens of a parked car, unlit -->
  <rect x="-2.4" y="-1.6" width="4.8" height="3.2" rx="1.1" fill="#b8660e" stroke="#6a3a06" stroke-width="0.4"/>
  <rect x="-1.6" y="-1.1" width="2" height="1" rx="0.4" fill="#ffffff" opacity="0.35"/>
</svg>
'''

LIGHT_ON = '''<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="-8 -8 16 16">
  <!-- An indicator lens of a parked car, flashing: the lit lens and its glow -->
  <defs>
    <radialGradient id="glow" cx="0.5" cy="0.5" r="0.5">
      <stop offset="0" stop-color="#fff3a0" stop-opacity="0.95"/>
      <stop offset="0.35" stop-color="#ffb21e" stop-opacity="0.7"/>
      <stop offset="1" stop-color="#ff8a00" stop-opacity="0"/>
    </radialGradient>
  </defs>
  <circle r="7.6" fill="url(#glow)"/>
  <rect x="-2.4" y="-1.6" width="4.8" height="3.2" rx="1.1" fill="#ffd23a" stroke="#c77a00" stroke-width="0.4"/>
  <rect x="-1.6" y="-1.1" width="2" height="1" rx="0.4" fill="#ffffff" opacity="0.8"/>
</svg>
'''


def barrier_svg(open_):
    # A boom gate across a lane, drawn along x and centred: the housing on the left, the rest post on
    # the right. Closed, the striped boom spans the lane and the lamp is red; open, the boom stands up
    # (seen from above, a short stub with its shadow along the ground) and the lamp is green.
    lamp = '#33d35a' if open_ else '#ff3b30'
    if open_:
        boom = '''  <g opacity="0.28"><rect x="-20" y="1.2" width="40" height="3" rx="1.5" fill="#000000"/></g>
  <rect x="-23" y="-5.2" width="9" height="3.4" rx="1.4" fill="#f4f4f2" stroke="#7b2a24" stroke-width="0.4"/>
  <rect x="-20" y="-5.2" width="3" height="3.4" fill="#d8352b"/>'''
    else:
        stripes = ''.join(f'<rect x="{x}" y="-1.5" width="5" height="3" fill="#d8352b"/>' for x in range(-14, 28, 10))
        boom = f'''  <rect x="-19" y="0.4" width="47" height="3" rx="1.5" fill="#000000" opacity="0.25"/>
  <rect x="-20" y="-1.5" width="48" height="3" rx="1.5" fill="#f4f4f2" stroke="#7b2a24" stroke-width="0.4"/>
  {stripes}'''
    state = 'open, its boom raised' if open_ else 'closed, its boom down across the lane'
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="64" height="16" viewBox="-32 -8 64 16">
  <!-- A boom gate seen from above, {state}; centred on the barrier's box -->
  <defs>
    <linearGradient id="steel" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#e7c21a"/>
      <stop offset="1" stop-color="#a9850a"/>
    </linearGradient>
  </defs>
  <!-- rest post on the far side -->
  <rect x="27.5" y="-3" width="4" height="6" rx="1" fill="#3a3f46"/>
  <path d="M28 -1.6H31" stroke="#e7c21a" stroke-width="1"/>
{boom}
  <!-- housing with its counterweight and lamp -->
  <rect x="-31.5" y="-6.5" width="12" height="13" rx="2" fill="url(#steel)" stroke="#5c4a06" stroke-width="0.6"/>
  <rect x="-30" y="-5" width="9" height="3" rx="0.8" fill="#2b2e33" opacity="0.8"/>
  <circle cx="-25.5" cy="2.2" r="2.2" fill="{lamp}" stroke="#1b1d20" stroke-width="0.5"/>
  <circle cx="-26.1" cy="1.6" r="0.7" fill="#ffffff" opacity="0.7"/>
</svg>
'''


def marker(name, x, y, w=2, h=2, frame=None):
    c = {'type': 'marker', 'name': name, 'x': x, 'y': y, 'w': w, 'h': h}
    if frame:
        c['from'] = c['to'] = frame
    return c


def outline(W, L, cut, frame):
    pts = [(-W + cut, -L), (W - cut, -L), (W, -L + cut), (W, L - cut), (W - cut, L), (-W + cut, L), (-W, L - cut),
           (-W, -L + cut)]
    return [marker(f'p{i + 1}', x, y, frame=frame) for i, (x, y) in enumerate(pts)]


def main():
    os.makedirs(SVG, exist_ok=True)
    children = []
    for i, (style, colours) in enumerate(CARS):
        n = i + 1
        src = f'car{n:02d}'
        with open(os.path.join(SVG, src + '.svg'), 'w') as out:
            out.write(car_svg(n, style, colours))
        s = STYLES[style]
        W, L = s['W'], s['L']
        children.append({'type': 'image', 'src': 'traffic/' + src, 'center': True, 'x': 0, 'y': 0, 'from': n, 'to': n})
        children += outline(W, L, 5, n)
        # The sensor box: just ahead of the bonnet, a little narrower than the car.
        children.append(marker('senzor', 0, -L - 13, 2 * W - 4, 22, frame=n))
        if n <= 8:
            for k, (lx, ly) in enumerate([(-W + 2.6, -L + 3.2), (W - 2.6, -L + 3.2), (W - 2.6, L - 3.2),
                                          (-W + 2.6, L - 3.2)]):
                children.append({'type': 'symbol', 'symbol': 'BotLight', 'name': f'sLight{k + 1}', 'frame': 1,
                                 'x': lx, 'y': ly, 'from': n, 'to': n})
    for i, c in enumerate(CYCLISTS):
        n = 15 + i
        src = f'cyclist{i + 1}'
        with open(os.path.join(SVG, src + '.svg'), 'w') as out:
            out.write(cyclist_svg(i + 1, c))
        children.append({'type': 'image', 'src': 'traffic/' + src, 'center': True, 'x': 0, 'y': 0, 'from': n, 'to': n})
        children += outline(10, 25, 4, n)
        children.append(marker('senzor', 0, -25 - 11, 14, 18, frame=n))
    for name, text in (('light_off', LIGHT_OFF), ('light_on', LIGHT_ON), ('barrier_closed', barrier_svg(False)),
                       ('barrier_open', barrier_svg(True))):
        with open(os.path.join(SVG, name + '.svg'), 'w') as out:
            out.write(text)
    symbols = {
        'Bot': {'frames': 16, 'stopAll': True, 'children': children},
        # Stands on frame 1 (unlit) until played; then it flashes about twice a second until sent back.
        'BotLight': {'frames': 16, 'children': [
            {'type': 'image', 'src': 'traffic/light_off', 'center': True, 'from': 1, 'to': 8},
            {'type': 'image', 'src': 'traffic/light_on', 'center': True, 'from': 9, 'to': 16}]},
        'Bariera': {'frames': 2, 'stopAll': True, 'children': [
            {'type': 'image', 'src': 'traffic/barrier_closed', 'center': True, 'from': 1, 'to': 1},
            {'type': 'image', 'src': 'traffic/barrier_open', 'center': True, 'from': 2, 'to': 2}]},
    }
    with open(os.path.join(ART, 'symbols', 'traffic.json'), 'w') as out:
        json.dump({'symbols': symbols}, out, indent=1)
        out.write('\n')


if __name__ == '__main__':
    main()
