#!/usr/bin/env python3
"""Generates the C++ resource table (toolkit/resource_table.h) from the resource script, for back
ends that have no resource compiler: the dialog templates, the menus, the string table and the
icons.

usage: gen_resource_table.py SCRIPT.rc OUTPUT.cpp STYLES_HEADER... -I DIR...

Understands the subset the script uses: #include "..." of headers with object-like #defines,
LANGUAGE, ICON, DIALOG and DIALOGEX with STYLE/EXSTYLE/CAPTION/FONT and CONTROL statements,
MENU with POPUP and MENUITEM (text and id, optionally GRAYED; or SEPARATOR), STRINGTABLE;
VERSIONINFO and manifest resources are skipped. Anything else is an error, reported
as SCRIPT:LINE: what was found, with exit status 1 and no output written.
"""
import os
import re
import sys

# Language ids the script names (MAKELANGID operands).
LANGUAGE_NAMES = {'LANG_CHINESE': 0x04, 'SUBLANG_CHINESE_SIMPLIFIED': 0x02}
# Styles added by the resource compiler to every CONTROL statement.
CONTROL_DEFAULT_STYLE = 'WS_CHILD | WS_VISIBLE'


class Error(Exception):
    def __init__(self, message, line=None):
        super().__init__(message)
        self.line = line


def strip_comments(text):
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith('//', i):
            while i < n and text[i] != '\n':
                i += 1
        elif text.startswith('/*', i):
            end = text.find('*/', i + 2)
            if end < 0:
                raise Error('comment not closed', text.count('\n', 0, i) + 1)
            out.append('\n' * text.count('\n', i, end))
            i = end + 2
        elif text[i] == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == '\\' else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return ''.join(out)


class Preprocessor:
    def __init__(self, include_dirs):
        self.include_dirs = include_dirs
        self.macros = {}

    def find(self, name, here):
        for d in [here] + self.include_dirs:
            path = os.path.join(d, name)
            if os.path.exists(path):
                return path
        raise Error('cannot find ' + name)

    def run(self, path):
        """The script's lines without directives; macros collected from it and its includes."""
        lines = []
        with open(path, 'rb') as f:
            raw = f.read()
        try:
            text = strip_comments(raw.decode('utf-8'))
        except UnicodeDecodeError as e:
            raise Error('not UTF-8 text', raw.count(b'\n', 0, e.start) + 1) from None
        for number, line in enumerate(text.splitlines(), 1):
            stripped = line.strip()
            if not stripped.startswith('#'):
                lines.append(line)
                continue
            # Directives leave an empty line, so that the script's line numbers stay.
            lines.append('')
            m = re.match(r'#\s*(\w+)\s*(.*)', stripped)
            directive, rest = (m.group(1), m.group(2).strip()) if m else (stripped, '')
            try:
                if directive == 'include':
                    if rest.startswith('"'):
                        self.run(self.find(rest.strip('"'), os.path.dirname(path)))
                elif directive == 'define':
                    dm = re.match(r'(\w+)\s*(.*)', rest)
                    self.macros[dm.group(1)] = dm.group(2).strip()
                elif directive not in ('pragma',):
                    raise Error('unsupported directive #' + directive)
            except Error as e:
                if directive == 'include' and e.line is not None:
                    raise Error('%s:%d: %s' % (rest.strip('"'), e.line, e), number) from None
                raise Error(str(e), number) from None
        return '\n'.join(lines)


TOKEN = re.compile(r'\s*(?:(?P<str>"(?:[^"\\]|\\.|"")*")|(?P<num>0[xX][0-9A-Fa-f]+|\d+)[lLuU]*|'
                   r'(?P<id>[A-Za-z_]\w*)|(?P<op>[,|()\-+~]))')


def unquote(token):
    body = token[1:-1].replace('""', '"')
    return re.sub(r'\\(.)', lambda m: {'n': '\n', 't': '\t', '0': ''}.get(m.group(1), m.group(1)), body)


def tokenize(text, macros, depth=0, line=None):
    """The tokens of text, and for each the line it stands on (macro expansions: the line of
    the macro's use)."""
    tokens, lines, pos = [], [], 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            if text[pos:].strip() == '':
                break
            at = pos + len(text[pos:]) - len(text[pos:].lstrip())
            raise Error('cannot read %r' % text[at:].split('\n')[0][:40],
                        line or text.count('\n', 0, at) + 1)
        pos = m.end()
        here = line or text.count('\n', 0, m.start(m.lastindex)) + 1
        if m.group('id') and m.group('id') in macros and depth < 8:
            expanded, _ = tokenize(macros[m.group('id')], macros, depth + 1, here)
            tokens += expanded
            lines += [here] * len(expanded)
            continue
        if m.group('str'):
            tokens.append(('str', unquote(m.group('str'))))
        elif m.group('num'):
            tokens.append(('num', int(m.group('num'), 0)))
        elif m.group('id'):
            tokens.append(('id', m.group('id')))
        else:
            tokens.append(('op', m.group('op')))
        lines.append(here)
    # Adjacent string literals join, as in C.
    joined, joined_lines = [], []
    for t, at in zip(tokens, lines):
        if t[0] == 'str' and joined and joined[-1][0] == 'str':
            joined[-1] = ('str', joined[-1][1] + t[1])
        else:
            joined.append(t)
            joined_lines.append(at)
    return joined, joined_lines


def describe(token):
    """A token as the script spells it, for error messages."""
    kind, value = token
    if kind is None:
        return 'the end of the script'
    if kind == 'str':
        return '"%s"' % value
    return "'%s'" % value


class Parser:
    def __init__(self, tokens, lines, constants, control_style=0):
        self.tokens, self.lines, self.pos, self.constants = tokens, lines, 0, constants
        self.control_style = control_style

    def fail(self, message, offset=0):
        """An error at the token offset from the next one (-1: the token just taken)."""
        i = min(max(self.pos + offset, 0), len(self.lines) - 1)
        return Error(message, self.lines[i] if self.lines else None)

    def peek(self, offset=0):
        i = self.pos + offset
        return self.tokens[i] if i < len(self.tokens) else (None, None)

    def take(self):
        t = self.peek()
        self.pos += 1
        return t

    def accept(self, kind, value=None):
        t = self.peek()
        if t[0] == kind and (value is None or t[1] == value):
            self.pos += 1
            return True
        return False

    def expect_op(self, op):
        if not self.accept('op', op):
            raise self.fail("expected '%s' but found %s" % (op, describe(self.peek())))

    def primary(self):
        t = self.take()
        if t[0] == 'num':
            return t[1]
        if t[0] == 'id':
            if t[1] not in self.constants:
                raise self.fail('unknown name ' + t[1], -1)
            return self.constants[t[1]]
        if t == ('op', '('):
            value = self.expression()
            self.expect_op(')')
            return value
        if t == ('op', '-'):
            return -self.primary()
        if t == ('op', '~'):
            return ~self.primary()
        raise self.fail('expected a number but found ' + describe(t), -1)

    def expression(self):
        value = self.primary()
        while True:
            if self.accept('op', '|'):
                value |= self.primary()
            elif self.accept('op', '+'):
                value += self.primary()
            else:
                return value

    def string(self):
        t = self.take()
        if t[0] != 'str':
            raise self.fail('expected a quoted text but found ' + describe(t), -1)
        return t[1]

    def skip_block(self):
        while not self.accept('id', 'BEGIN'):
            if self.take()[0] is None:
                raise self.fail('BEGIN missing', -1)
        depth = 1
        while depth:
            t = self.take()
            if t[0] is None:
                raise self.fail('END missing', -1)
            if t == ('id', 'BEGIN'):
                depth += 1
            elif t == ('id', 'END'):
                depth -= 1


def parse(tokens, lines, constants, include_dirs, script_dir):
    p = Parser(tokens, lines, constants,
               Parser(*tokenize(CONTROL_DEFAULT_STYLE, {}), constants).expression())
    table = {'language': 0, 'dialogs': [], 'strings': [], 'icons': [], 'menus': []}
    while p.peek()[0] is not None:
        if p.accept('id', 'LANGUAGE'):
            primary = p.expression()
            p.expect_op(',')
            table['language'] = (p.expression() << 10) | primary
            continue
        if p.accept('id', 'STRINGTABLE'):
            if not p.accept('id', 'BEGIN'):
                raise p.fail('expected BEGIN after STRINGTABLE but found ' + describe(p.peek()))
            while not p.accept('id', 'END'):
                if p.peek()[0] is None:
                    raise p.fail('END missing', -1)
                sid = p.expression()
                p.accept('op', ',')
                table['strings'].append((sid, p.string()))
            continue
        name_token = p.peek()
        kind = p.peek(1)
        if kind == ('id', 'ICON'):
            rid = p.expression()
            p.take()
            path = p.string()
            for d in [script_dir] + include_dirs:
                if os.path.exists(os.path.join(d, path)):
                    with open(os.path.join(d, path), 'rb') as f:
                        table['icons'].append((rid, f.read()))
                    break
            else:
                raise p.fail('cannot find icon ' + path, -1)
        elif kind in (('id', 'DIALOG'), ('id', 'DIALOGEX')):
            table['dialogs'].append(parse_dialog(p))
        elif kind == ('id', 'MENU'):
            mid = p.expression()
            p.take()
            table['menus'].append((mid, parse_menu_items(p)))
        elif kind == ('id', 'VERSIONINFO'):
            p.take()
            p.take()
            p.skip_block()
        elif kind == ('id', 'RT_MANIFEST') or (kind[0] == 'num' and kind[1] == 24):
            p.take()
            p.take()
            p.string()
        else:
            raise p.fail('unsupported statement %s %s' % (describe(name_token), describe(kind)))
    return table


def parse_dialog(p):
    did = p.expression()
    extended = p.take() == ('id', 'DIALOGEX')
    rect = [p.expression()]
    for _ in range(3):
        p.expect_op(',')
        rect.append(p.expression())
    d = {'id': did, 'extended': extended, 'rect': rect, 'style': 0, 'exstyle': 0, 'caption': '',
         'font': ('', 0, 0, False, 1), 'controls': []}
    while not p.accept('id', 'BEGIN'):
        t = p.take()
        if t == ('id', 'STYLE'):
            d['style'] = p.expression()
        elif t == ('id', 'EXSTYLE'):
            d['exstyle'] = p.expression()
        elif t == ('id', 'CAPTION'):
            d['caption'] = p.string()
        elif t == ('id', 'FONT'):
            size = p.expression()
            p.expect_op(',')
            face = p.string()
            extra = []
            while p.accept('op', ','):
                extra.append(p.expression())
            weight, italic, charset = (extra + [0, 0, 1])[:3]
            d['font'] = (face, size, weight, bool(italic), charset)
        else:
            raise p.fail('unsupported dialog option ' + describe(t), -1)
    while not p.accept('id', 'END'):
        if not p.accept('id', 'CONTROL'):
            raise p.fail('expected CONTROL or END but found ' + describe(p.peek()))
        text_token = p.peek()
        if text_token[0] == 'str':
            text, resource = p.string(), 0
        else:
            text, resource = '', p.expression()
        p.expect_op(',')
        cid = p.expression()
        p.expect_op(',')
        cls = p.string()
        p.expect_op(',')
        style = p.expression() | p.control_style
        values = []
        for _ in range(4):
            p.expect_op(',')
            values.append(p.expression())
        exstyle = p.expression() if p.accept('op', ',') else 0
        d['controls'].append((cid, cls, text, resource, style, exstyle, values))
    return d


def parse_menu_items(p):
    """The items between BEGIN and END: (text, id, flags, sub-items) each."""
    if not p.accept('id', 'BEGIN'):
        raise p.fail('expected BEGIN but found ' + describe(p.peek()))
    items = []
    while not p.accept('id', 'END'):
        if p.accept('id', 'POPUP'):
            text = p.string()
            items.append((text, 0, p.constants['MF_POPUP'], parse_menu_items(p)))
        elif p.accept('id', 'MENUITEM'):
            if p.accept('id', 'SEPARATOR'):
                items.append(('', 0, p.constants['MF_SEPARATOR'], []))
                continue
            text = p.string()
            p.expect_op(',')
            iid = p.expression()
            flags = 0
            while p.accept('op', ','):
                if not p.accept('id', 'GRAYED'):
                    raise p.fail('unsupported menu item option ' + describe(p.peek()))
                flags |= p.constants['MF_GRAYED']
            items.append((text, iid, flags, []))
        else:
            raise p.fail('expected POPUP, MENUITEM or END but found ' + describe(p.peek()))
    return items


def read_constants(paths):
    constants = {}
    pattern = re.compile(r'inline constexpr \w+ (\w+) = (-?(?:0[xX][0-9A-Fa-f]+|\d+));')
    for path in paths:
        with open(path, encoding='utf-8') as f:
            for m in pattern.finditer(f.read()):
                constants[m.group(1)] = int(m.group(2), 0)
    return constants


def c_string(text):
    out = []
    for b in text.encode('utf-8'):
        c = chr(b)
        if c in '"\\':
            out.append('\\' + c)
        elif 32 <= b < 127 and c != '?':
            out.append(c)
        else:
            out.append('\\%03o' % b)
    return '"' + ''.join(out) + '"'


def u32(value):
    return '0x%08Xu' % (value & 0xFFFFFFFF)


def emit(table):
    out = ['// Generated by res/gen_resource_table.py from the resource script; do not edit.',
           '#include "toolkit/resource_table.h"', '', 'namespace {', '']
    for d in table['dialogs']:
        out.append('const ControlTemplate kControls%d[] = {' % d['id'])
        for cid, cls, text, resource, style, exstyle, (x, y, cx, cy) in d['controls']:
            out.append('    {%d, %s, %s, %d, %s, %s, %d, %d, %d, %d},' % (
                cid, c_string(cls), c_string(text), resource, u32(style), u32(exstyle), x, y, cx, cy))
        out.append('};')
        out.append('')
    for rid, data in table['icons']:
        out.append('const unsigned char kIcon%d[] = {' % rid)
        for i in range(0, len(data), 16):
            out.append('    ' + ', '.join(str(b) for b in data[i:i + 16]) + ',')
        out.append('};')
        out.append('')
    def emit_menu_items(name, items):
        """Arrays of the popups first, so that each array names only arrays before it."""
        rows = []
        for i, (text, iid, flags, sub) in enumerate(items):
            sub_name = 'nullptr'
            if sub:
                sub_name = '%s_%d' % (name, i)
                emit_menu_items(sub_name, sub)
            rows.append('    {%s, %d, %s, %s, %d},' % (c_string(text), iid, u32(flags), sub_name,
                                                      len(sub)))
        out.append('const MenuItemTemplate %s[] = {' % name)
        out.extend(rows)
        out.append('};')
        out.append('')

    for mid, items in table['menus']:
        emit_menu_items('kMenu%d' % mid, items)
    if table['menus']:
        out.append('const MenuTemplate kMenus[] = {')
        for mid, items in table['menus']:
            out.append('    {%d, kMenu%d, %d},' % (mid, mid, len(items)))
        out.append('};')
        out.append('')
    out.append('const DialogTemplate kDialogs[] = {')
    for d in table['dialogs']:
        face, size, weight, italic, charset = d['font']
        x, y, cx, cy = d['rect']
        out.append('    {%d, %s, %s, %s, %d, %d, %d, %d, %s, %s, %d, %d, %s, %d, kControls%d, %d},' % (
            d['id'], 'true' if d['extended'] else 'false', u32(d['style']), u32(d['exstyle']),
            x, y, cx, cy, c_string(d['caption']), c_string(face), size, weight,
            'true' if italic else 'false', charset, d['id'], len(d['controls'])))
    out.append('};')
    out.append('')
    out.append('const StringResource kStrings[] = {')
    for sid, text in table['strings']:
        out.append('    {%d, %s},' % (sid, c_string(text)))
    out.append('};')
    out.append('')
    out.append('const IconResource kIcons[] = {')
    for rid, data in table['icons']:
        out.append('    {%d, kIcon%d, sizeof kIcon%d},' % (rid, rid, rid))
    out.append('};')
    out += ['', '} // namespace', '',
            'const ResourceTable& ApplicationResources() {',
            '    static const ResourceTable table{0x%04X, kDialogs, %d, kStrings, %d, kIcons, %d, %s, %d};' % (
                table['language'], len(table['dialogs']), len(table['strings']), len(table['icons']),
                'kMenus' if table['menus'] else 'nullptr', len(table['menus'])),
            '    return table;', '}', '']
    return '\n'.join(out)


def main(argv):
    args, include_dirs = [], []
    it = iter(argv[1:])
    for a in it:
        if a == '-I':
            include_dirs.append(next(it))
        else:
            args.append(a)
    script, output, headers = args[0], args[1], args[2:]
    constants = read_constants(headers)
    constants.update(LANGUAGE_NAMES)
    pre = Preprocessor(include_dirs)
    try:
        text = pre.run(script)
        for name, value in pre.macros.items():
            if re.fullmatch(r'-?(0[xX][0-9A-Fa-f]+|\d+)', value):
                constants.setdefault(name, int(value, 0))
        tokens, lines = tokenize(text, {k: v for k, v in pre.macros.items() if k not in constants})
        table = parse(tokens, lines, constants, include_dirs, os.path.dirname(script))
    except Error as e:
        sys.exit('%s:%s: %s' % (script, e.line or 1, e))
    with open(output, 'w', encoding='utf-8') as f:
        f.write(emit(table))


if __name__ == '__main__':
    main(sys.argv)
