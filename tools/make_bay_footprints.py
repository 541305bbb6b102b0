# Draws each truck type's parked footprint for the bays (the outline of the cab and of the trailer as
# they stand parked, and the crosshair on the chassis centre with the 15 px box the parking check
# allows), from the vehicle markers, and writes the symbols BayFootprint1..3 that show them.
# Run it again after the vehicle art changes: python3 tools/make_bay_footprints.py
import json, os

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'assets', 'art'))
V = json.load(open(ROOT + '/symbols/vehicles.json'))['symbols']
OUT = ROOT + '/svg/levels/footprint'
MARGIN = 3.5     # the outline runs this far outside the truck, so the parked truck stays inside it
BOX = 15         # the parking check's position tolerance, each way
STATES = {
    # waiting: a white dashed line over a dark one, readable on asphalt and on the yellow bay
    'wait': dict(under='#1b2433', under_op=0.55, line='#ffffff', line_op=0.9, dash='7 5', glow=None),
    # ok: solid green with a soft glow
    'ok': dict(under='#0b3d12', under_op=0.6, line='#4cff5e', line_op=1.0, dash=None, glow='#4cff5e'),
}


def grow(points, d):
    """The polygon pushed out by about d: each vertex moved away from the centre along both axes."""
    return [(x + (d if x > 0 else -d if x < 0 else 0), y + (d if y > 0 else -d if y < 0 else 0)) for x, y in points]


def rig_shapes(n):
    act = [c for c in V['MasinaActor']['children'] if c.get('from') == n and c['type'] == 'marker']
    m = {c['name']: c for c in act}
    cab = grow([(m['p%d' % i]['x'], m['p%d' % i]['y']) for i in range(1, 9)], MARGIN)
    r = {c['name']: c for c in V['RemorcaMarkers%d' % n]['children']}['remorca']
    tw, th = r['w'] / 2 + MARGIN, r['h'] / 2 + MARGIN
    trailer = (r['x'] - tw, r['y'] - th, 2 * tw, 2 * th)
    return cab, trailer


def outline_svg(n, state):
    cab, (tx, ty, tw, th) = rig_shapes(n)
    s = STATES[state]
    xs = [p[0] for p in cab] + [tx, tx + tw]
    ys = [p[1] for p in cab] + [ty, ty + th]
    pad = 8
    x0, y0 = min(xs) - pad, min(ys) - pad
    w, h = max(xs) + pad - x0, max(ys) + pad - y0
    cab_d = 'M' + ' L'.join('%g %g' % (x - x0, y - y0) for x, y in cab) + ' Z'
    tr = '<rect x="%g" y="%g" width="%g" height="%g" rx="5"' % (tx - x0, ty - y0, tw, th)
    dash = ' stroke-dasharray="%s"' % s['dash'] if s['dash'] else ''
    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="%g" height="%g" viewBox="0 0 %g %g">' % (w, h, w, h),
             '<!-- Bay footprint of truck type %d, %s: the cab and the trailer as they stand parked; made by tools/make_bay_footprints.py -->'
             % (n, 'position and heading still to come' if state == 'wait' else 'heading right')]
    if s['glow']:
        lines.append('<defs><filter id="g" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="2.2"/></filter></defs>')
        lines.append('<g fill="none" stroke="%s" stroke-opacity="0.7" stroke-width="6" filter="url(#g)"><path d="%s"/>%s/></g>'
                     % (s['glow'], cab_d, tr))
    lines.append('<g fill="none" stroke="%s" stroke-opacity="%g" stroke-width="4.5" stroke-linejoin="round"><path d="%s"/>%s/></g>'
                 % (s['under'], s['under_op'], cab_d, tr))
    lines.append('<g fill="none" stroke="%s" stroke-opacity="%g" stroke-width="2.4" stroke-linejoin="round"%s><path d="%s"/>%s/></g>'
                 % (s['line'], s['line_op'], dash, cab_d, tr))
    lines.append('</svg>')
    return '\n'.join(lines) + '\n', (x0, y0)


def crosshair_svg(state):
    s = STATES[state]
    size = 2 * BOX + 12
    c = size / 2
    b0, b1 = c - BOX, c + BOX
    k = 7  # corner mark length
    corners = ' '.join('M%g %g h%g M%g %g v%g' % (x, y, dx, x, y, dy)
                       for x, y, dx, dy in ((b0, b0, k, k), (b1, b0, -k, k), (b1, b1, -k, -k), (b0, b1, k, -k)))
    cross = 'M%g %g V%g M%g %g V%g M%g %g H%g M%g %g H%g' % (c, c - 11, c - 4, c, c + 4, c + 11, c - 11, c, c - 4, c + 4, c, c + 11)
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%g" height="%g" viewBox="0 0 %g %g">' % (size, size, size, size),
             '<!-- Crosshair on the point the parking check measures (the chassis centre), with the corners of the %d px box it allows; %s -->'
             % (BOX, 'not there yet' if state == 'wait' else 'inside the box')]
    if s['glow']:
        parts.append('<defs><filter id="g" x="-30%" y="-30%" width="160%" height="160%"><feGaussianBlur stdDeviation="1.8"/></filter></defs>')
        parts.append('<path d="%s %s" fill="none" stroke="%s" stroke-width="5" stroke-opacity="0.7" filter="url(#g)"/>' % (corners, cross, s['glow']))
    for stroke, op, wdt in ((s['under'], s['under_op'] + 0.2, 4.6), (s['line'], s['line_op'], 2.4)):
        parts.append('<path d="%s" fill="none" stroke="%s" stroke-opacity="%g" stroke-width="%g" stroke-linecap="round"/>' % (corners, stroke, op, wdt))
        parts.append('<path d="%s" fill="none" stroke="%s" stroke-opacity="%g" stroke-width="%g" stroke-linecap="round"/>' % (cross, stroke, op, wdt))
        parts.append('<circle cx="%g" cy="%g" r="2.2" fill="%s" fill-opacity="%g"/>' % (c, c, stroke, op))
    parts.append('</svg>')
    return '\n'.join(parts) + '\n'


def main():
    os.makedirs(OUT, exist_ok=True)
    symbols = {}
    for state in STATES:
        open('%s/crosshair_%s.svg' % (OUT, state), 'w').write(crosshair_svg(state))
    for n in (1, 2, 3):
        at = None
        for state in STATES:
            svg, at = outline_svg(n, state)
            open('%s/rig%d_%s.svg' % (OUT, n, state), 'w').write(svg)
        x0, y0 = at
        symbols['BayFootprint%d' % n] = {'children': [
            {'type': 'symbol', 'symbol': 'BayFootprintOutline%d' % n, 'name': 'outline', 'x': 0, 'y': 0},
            {'type': 'symbol', 'symbol': 'BayCrosshair', 'name': 'crosshair', 'x': 0, 'y': 0},
        ]}
        symbols['BayFootprintOutline%d' % n] = {'frames': 2, 'stopAll': True, 'children': [
            {'type': 'image', 'src': 'levels/footprint/rig%d_wait' % n, 'x': x0, 'y': y0, 'from': 1, 'to': 1},
            {'type': 'image', 'src': 'levels/footprint/rig%d_ok' % n, 'x': x0, 'y': y0, 'from': 2, 'to': 2},
        ]}
    symbols['BayCrosshair'] = {'frames': 2, 'stopAll': True, 'children': [
        {'type': 'image', 'src': 'levels/footprint/crosshair_wait', 'center': True, 'from': 1, 'to': 1},
        {'type': 'image', 'src': 'levels/footprint/crosshair_ok', 'center': True, 'from': 2, 'to': 2},
    ]}
    with open(ROOT + '/symbols/footprint.json', 'w') as f:
        f.write('{ "symbols": {\n')
        f.write(',\n'.join('  %s: %s' % (json.dumps(k), json.dumps(v)) for k, v in symbols.items()))
        f.write('\n}}\n')


main()
