# Rebuilds the garage pictures garage_rig1..3.svg from the in-game vehicle drawings, enlarged and facing right.
# Run it again after the vehicle art changes: python3 tools/make_garage_rigs.py
import json, os, re
A=os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'assets', 'art'))
V=json.load(open(A+'/symbols/vehicles.json'))['symbols']
def piece(src, cx, cy, pfx, rot=0):
    s=open(f'{A}/svg/{src}.svg').read()
    s=re.sub(r'<!--.*?-->','',s,flags=re.S)
    m=re.search(r'<svg\b[^>]*>',s); root=m.group(0)
    W=float(re.search(r'\bwidth="([\d.]+)"',root).group(1)); H=float(re.search(r'\bheight="([\d.]+)"',root).group(1))
    vb=re.search(r'viewBox="([^"]+)"',root).group(1)
    inner=s[m.end():s.rindex('</svg>')]
    ids=re.findall(r'\bid="([^"]+)"',inner)
    for i in ids:
        inner=re.sub(r'\bid="'+re.escape(i)+'"',f'id="{pfx}{i}"',inner)
        inner=inner.replace(f'url(#{i})',f'url(#{pfx}{i})').replace(f'href="#{i}"',f'href="#{pfx}{i}"')
    return (f'<svg x="{cx-W/2}" y="{cy-H/2}" width="{W}" height="{H}" viewBox="{vb}" overflow="visible">{inner}</svg>',
            (cx-W/2, cy-H/2, cx+W/2, cy+H/2))
def rig(n, S=2.3):
    act=[c for c in V['MasinaActor']['children'] if c.get('from')==n]
    m={c.get('name'):c for c in act if c['type']=='marker'}
    rm={c['name']:c for c in V[f'RemorcaMarkers{n}']['children']}
    ry=rm['remorca']['y']
    sx,sy=4.5,-3.0   # shadow offset in rig units: down and right on screen once turned
    parts=[('vehicles/umbraRemorca%d'%n,sx,ry+sy),('vehicles/umbra%d'%n,sx,sy)]
    parts+=[('vehicles/'+w,rm[w]['x'],rm[w]['y']) for w in ('roataRemorcaSt','roataRemorcaDr')]
    parts+=[('vehicles/remorca%d'%n,0,ry)]
    parts+=[('vehicles/roata',m[w]['x'],m[w]['y']) for w in ('roataFataSt','roataFataDr','roataSpateSt','roataSpateDr')]
    parts+=[('vehicles/carlig',m['carlig']['x'],m['carlig']['y']),('vehicles/masina%d'%n,0,0)]
    out=[];bb=[1e9,1e9,-1e9,-1e9]
    for i,(src,x,y) in enumerate(parts):
        svg,b=piece(src,x,y,f'p{i}_')
        out.append(svg)
        bb=[min(bb[0],b[0]),min(bb[1],b[1]),max(bb[2],b[2]),max(bb[3],b[3])]
    # turned 90 degrees clockwise: rig (x, y) shows at (-y, x)
    x0,y0,x1,y1=-bb[3],bb[0],-bb[1],bb[2]
    W=(x1-x0)*S; H=(y1-y0)*S
    body=f'<g transform="scale({S}) translate({-x0} {-y0}) rotate(90)">'+''.join(out)+'</g>'
    s=f'<svg xmlns="http://www.w3.org/2000/svg" width="{W:.0f}" height="{H:.0f}" viewBox="0 0 {W:.0f} {H:.0f}">\n<!-- Garage picture of vehicle type {n}: the in-game cab and trailer drawings, enlarged and facing right -->\n{body}\n</svg>\n'
    open(f'{A}/svg/menus/garage_rig{n}.svg','w').write(s)
    # where the cab origin lands, to place the picture by its length centre
for n in (1,2,3): rig(n)
