#!/usr/bin/env python3
"""Lists English interface texts that reach a translation lookup but have no
entry in any Chinese catalogue (resources/i18n/Chinese_*.ts), and Chinese ones
with no entry in the English catalogue (resources/i18n/English.ts); fails when
one of the English ones is not a text the program deliberately keeps in English
(tools/catalogue_english_only.txt, "context | text" a line), or any Chinese one
lacks its English entry.

Lookups found: translate("Context", "text") and small wrappers around it
(a function or lambda taking `const char*` that passes it to translate with a
fixed context)."""
import re, sys, subprocess, pathlib, xml.etree.ElementTree as ET

ROOT = pathlib.Path(__file__).resolve().parent.parent
CJK = re.compile(r'[\u3000-\u9fff\uff00-\uffef]')
HAN = re.compile(r'[\u4e00-\u9fff]')
# "Name 名称": a text that carries both languages itself.
BILINGUAL = re.compile(r'[A-Za-z]{3,}')
LIT = r'"((?:[^"\\\n]|\\.)*)"'
# A text may be split into adjacent literals that the compiler joins.
LITS = r'((?:"(?:[^"\\\n]|\\.)*"\s*)+)'

def joined(lits):
    return ''.join(re.findall(r'"((?:[^"\\\n]|\\.)*)"', lits))

def catalogue():
    have = set()
    for ts in sorted((ROOT / 'resources/i18n').glob('Chinese_*.ts')):
        for ctx in ET.parse(ts).getroot().iter('context'):
            name = ctx.findtext('name')
            for m in ctx.iter('message'):
                have.add((name, m.findtext('source')))
    return have

def english_catalogue():
    have = set()
    for ctx in ET.parse(ROOT / 'resources/i18n/English.ts').getroot().iter('context'):
        name = ctx.findtext('name')
        for m in ctx.iter('message'):
            have.add((name, m.findtext('source')))
    return have

def unescape(s):
    return bytes(s, 'utf-8').decode('unicode_escape').encode('latin-1').decode('utf-8')

def lookups(path, text):
    """(context, source) pairs looked up in this file."""
    found = []
    for m in re.finditer(r'(?:translate|QT_TRANSLATE_NOOP)\(\s*"(\w+)"\s*,\s*' + LITS, text):
        found.append((m.group(1), joined(m.group(2))))
    # Small wrappers: `QString name(const char* x) { return ...translate("Ctx", x); }`
    # and lambdas `auto name = [](const char* x) { return ...translate("Ctx", x); }`.
    wrappers = {}
    for m in re.finditer(r'(?:QString\s+(\w+)\s*\(|auto\s+(\w+)\s*=\s*\[[^\]]*\]\s*\()\s*const\s+char\s*\*\s*(?:const\s+)?(\w+)\s*\)[^{;]*\{([^{}]*)\}', text):
        name = m.group(1) or m.group(2)
        body = m.group(4)
        c = re.search(r'translate\(\s*(?:"(\w+)"|(\w+))\s*,\s*' + m.group(3) + r'\s*\)', body)
        if not c:
            continue
        ctx = c.group(1)
        if ctx is None:
            k = re.search(r'\b' + c.group(2) + r'\s*=\s*"(\w+)"', text)
            if not k:
                continue
            ctx = k.group(1)
        wrappers[name] = ctx
    for name, ctx in wrappers.items():
        for m in re.finditer(r'(?<![\w.>:])' + name + r'\(\s*' + LITS, text):
            found.append((ctx, joined(m.group(1))))
    return found

def english_only():
    keep = set()
    for line in (ROOT / 'tools/catalogue_english_only.txt').read_text(encoding='utf-8').splitlines():
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        ctx, _, src = line.partition(' | ')
        keep.add((ctx, src))
    return keep

def main():
    have = catalogue()
    english = english_catalogue()
    keep = english_only()
    files = subprocess.check_output(['git', 'ls-files', '*.cpp', '*.h'], cwd=ROOT, text=True).split()
    missing = {}
    seen = 0
    for f in files:
        if f.startswith(('tests/', 'bench/', 'tools/')):
            continue
        text = (ROOT / f).read_text(encoding='utf-8', errors='replace')
        for ctx, src in lookups(f, text):
            src = unescape(src)
            seen += 1
            if HAN.search(src) and not BILINGUAL.search(src):
                # A Chinese source text shows as it is in English unless
                # the English catalogue has it.
                if (ctx, src) not in english:
                    missing.setdefault((ctx, src), f)
                continue
            if not src.strip() or CJK.search(src) or not re.search('[A-Za-z]', src):
                continue
            if (ctx, src) not in have and (ctx, src) not in keep:
                missing.setdefault((ctx, src), f)
    for (ctx, src), f in sorted(missing.items(), key=lambda kv: (kv[1], kv[0])):
        other = 'English' if HAN.search(src) and not BILINGUAL.search(src) else 'Chinese'
        print(f'{f}: no {other} entry for {ctx} | {src}')
    print(f'{len(missing)} of {seen} looked-up texts without an entry in the other language')
    # A scan that finds almost nothing has lost its patterns, not its faults.
    if seen < 100:
        print('too few lookups found: the scan no longer matches the sources')
        return 1
    return 1 if missing else 0

if __name__ == '__main__':
    sys.exit(main())
