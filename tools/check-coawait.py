#!/usr/bin/env python3
"""Names every co_await expression that holds a lambda.

GCC 12 destroys the captures of a lambda written inside a co_await
expression twice (a use after free, found by AddressSanitizer in the lists'
reads). Name the lambda, or the awaitable, in a local first, then co_await
it. The check reads each co_await up to the end of its statement, with
comments and string literals blanked.
"""
import re
import subprocess
import sys

def blank(text):
    # Comments and literals keep their length, so that offsets stay lines.
    out = re.sub(r'//[^\n]*', lambda m: ' ' * len(m.group()), text)
    out = re.sub(r'/\*.*?\*/', lambda m: re.sub(r'[^\n]', ' ', m.group()), out, flags=re.S)
    out = re.sub(r'"(?:\\.|[^"\\\n])*"', lambda m: '"' + ' ' * (len(m.group()) - 2) + '"', out)
    return out

LAMBDA = re.compile(r'\[[^\[\]]*\]\s*(\(|\{|mutable|->)')

def statement_end(text, start):
    depth = 0
    for i in range(start, len(text)):
        c = text[i]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            if depth == 0:
                return i
            depth -= 1
        elif c == ';' and depth == 0:
            return i
    return len(text)

def main():
    files = subprocess.run(['git', 'ls-files', '--', '*.cpp', '*.h'], capture_output=True, text=True,
                           check=True).stdout.split()
    found = []
    for path in files:
        try:
            text = blank(open(path, encoding='utf-8', errors='replace').read())
        except OSError:
            continue
        for m in re.finditer(r'\bco_await\b', text):
            expr = text[m.end():statement_end(text, m.end())]
            if LAMBDA.search(expr):
                found.append('%s:%d' % (path, text.count('\n', 0, m.start()) + 1))
    for f in found:
        print('%s: lambda inside a co_await expression (name it first)' % f)
    return 1 if found else 0

if __name__ == '__main__':
    sys.exit(main())
