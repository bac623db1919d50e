#!/usr/bin/env python3
"""The resource generator on scripts it cannot read: each one fails with exit status 1 and one
line, SCRIPT:LINE: what is wrong, and writes no table.

usage: resource_generator_errors_test.py GENERATOR STYLES_HEADER...
"""
import os
import subprocess
import sys
import tempfile
import unittest

DIALOG_OPENING = '''100 DIALOG 0, 0, 10, 10
STYLE WS_POPUP
BEGIN
'''

# (what is wrong, the script, the file it includes or None, the error after "bad.rc:")
CASES = [
    ('unknown name', DIALOG_OPENING + '    CONTROL "", IDC_MISSING, "Edit", 0, 1, 2, 3, 4\nEND\n', None,
     '4: unknown name IDC_MISSING'),
    ('missing comma', DIALOG_OPENING + '    CONTROL "OK", 1, "Button" 0, 1, 2, 3, 4\nEND\n', None,
     "4: expected ',' but found '0'"),
    ('text expected', DIALOG_OPENING + '    CONTROL "OK", 1, Button, 0, 1, 2, 3, 4\nEND\n', None,
     "4: expected a quoted text but found 'Button'"),
    ('other control statement', DIALOG_OPENING + '    PUSHBUTTON "OK", 1, 1, 2, 3, 4\nEND\n', None,
     "4: expected CONTROL or END but found 'PUSHBUTTON'"),
    ('unsupported dialog option', '100 DIALOG 0, 0, 10, 10\nMENU IDR_X\nBEGIN\nEND\n', None,
     "2: unsupported dialog option 'MENU'"),
    ('unsupported statement', '\n\nIDR_X ACCELERATORS\nBEGIN\nEND\n', None,
     "3: unsupported statement 'IDR_X' 'ACCELERATORS'"),
    ('other menu statement', '1 MENU\nBEGIN\n    POPUP "P"\n    BEGIN\n        MENU "x"\n    END\nEND\n',
     None, "5: expected POPUP, MENUITEM or END but found 'MENU'"),
    ('unsupported menu item option', '1 MENU\nBEGIN\n    MENUITEM "x", 5, CHECKED\nEND\n', None,
     "3: unsupported menu item option 'CHECKED'"),
    ('string table without END', 'STRINGTABLE\nBEGIN\n    1 "one"\n', None, '3: END missing'),
    ('string without text', 'STRINGTABLE\nBEGIN\n    1 2\nEND\n', None,
     "3: expected a quoted text but found '2'"),
    ('unreadable character', '\nLANGUAGE 1, 1 @\n', None, "2: cannot read '@'"),
    ('comment not closed', 'LANGUAGE 1, 1\n/* open\n', None, '2: comment not closed'),
    ('unsupported directive', '#define A 1\n#ifdef A\n#endif\n', None,
     '2: unsupported directive #ifdef'),
    ('error in an included header', '\n#include "bad.h"\n', '#define A 1\n#if A\n',
     '2: bad.h:2: unsupported directive #if'),
    ('missing header', '#include "missing.h"\n', None, '1: cannot find missing.h'),
    ('missing icon', '\n1 ICON "missing.ico"\n', None, '2: cannot find icon missing.ico'),
    ('not UTF-8', 'STRINGTABLE\nBEGIN\n    1 "caf\xe9"\nEND\n', None, '3: not UTF-8 text'),
]


class GeneratorErrors(unittest.TestCase):
    def test_each_bad_script_fails_with_its_line(self):
        for what, script, header, error in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                path = os.path.join(work, 'bad.rc')
                with open(path, 'wb') as f:
                    f.write(script.encode('latin-1' if what == 'not UTF-8' else 'utf-8'))
                if header is not None:
                    with open(os.path.join(work, 'bad.h'), 'w', encoding='utf-8') as f:
                        f.write(header)
                output = os.path.join(work, 'table.cpp')
                run = subprocess.run([sys.executable, GENERATOR, path, output] + HEADERS,
                                     capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual(run.stderr, '%s:%s\n' % (path, error))
                self.assertFalse(os.path.exists(output))


if __name__ == '__main__':
    GENERATOR, HEADERS = sys.argv[1], sys.argv[2:]
    unittest.main(argv=sys.argv[:1])
