#!/usr/bin/env python3
# Lists which folder of src/ includes which, and fails when a folder includes,
# through others, a folder that includes it back.
import os,re,sys,itertools
root=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src'); deps={}
for d,_,fs in os.walk(root):
    for f in fs:
        if not f.endswith(('.h','.cpp')): continue
        a=os.path.relpath(d,root).split(os.sep)[0]
        for line in open(os.path.join(d,f),errors='replace'):
            m=re.match(r'\s*#include\s+"([^/"]+)/',line)
            if m and m.group(1)!=a and os.path.isdir(os.path.join(root,m.group(1))):
                deps.setdefault(a,set()).add(m.group(1))
# cycles: pairs and longer via DFS
def reach(a):
    seen=set(); st=[a]
    while st:
        x=st.pop()
        for y in deps.get(x,()):
            if y not in seen: seen.add(y); st.append(y)
    return seen
bad=[a for a in deps if a in reach(a)]
for a in sorted(deps): print(a,'->',' '.join(sorted(deps[a])))
print('folders in a cycle:', ' '.join(sorted(bad)) or 'none')
sys.exit(1 if bad else 0)
