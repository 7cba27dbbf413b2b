#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

"""Prints, one a line, the argument list systemd gives the program of a
service's ExecStart= for one instance and one EnvironmentFile=, under the rules
of systemd.service(5) and systemd.exec(5): the unit file's quoting, the
specifiers %i, %I, %H and %%, Environment= overridden by the file, "${VAR}" put
in as it is (one argument), "$VAR" alone as a word split at blanks, where quotes
('a b', "a b", also inside a word: --x='a b') keep blanks in one argument and
are removed, as systemd splits it (EXTRACT_UNQUOTE|EXTRACT_RELAX).

    systemd-exec-argv.py UNIT INSTANCE HOSTNAME ENVIRONMENT_FILE

Used by check-service.sh; it knows only what the station's unit uses and
refuses anything else rather than guess.
"""
import re
import sys

VAR = r"[A-Za-z_][A-Za-z0-9_]*"


def fail(message):
    sys.exit(f"systemd-exec-argv: {message}")


def unit_words(text):
    """A unit file value cut into words: blanks separate, quotes group."""
    words, word, quote, in_word = [], "", None, False
    i = 0
    while i < len(text):
        c = text[i]
        if quote:
            if c == quote:
                quote = None
            elif c == "\\" and i + 1 < len(text):
                i += 1
                word += text[i]
            else:
                word += c
        elif c in "\"'":
            quote, in_word = c, True
        elif c.isspace():
            if in_word:
                words.append(word)
            word, in_word = "", False
        elif c == "\\":
            fail(f"escape in unit value not handled: {text}")
        else:
            word += c
            in_word = True
        i += 1
    if quote:
        fail(f"unterminated quote: {text}")
    if in_word:
        words.append(word)
    return words


def split_variable(value):
    """A whole-word $VAR's value cut into arguments: blanks separate, quotes
    group and go; a quote left open runs to the end (systemd's relaxed mode)."""
    if "\\" in value:
        fail(f"backslash in a split variable not handled: {value}")
    words, word, quote, in_word = [], "", None, False
    for c in value:
        if quote:
            if c == quote:
                quote = None
            else:
                word += c
        elif c in "\"'":
            quote, in_word = c, True
        elif c.isspace():
            if in_word:
                words.append(word)
            word, in_word = "", False
        else:
            word += c
            in_word = True
    if in_word:
        words.append(word)
    return words


def specifiers(text, instance, host):
    table = {"i": instance, "I": instance, "H": host, "%": "%"}

    def one(m):
        if m.group(1) not in table:
            fail(f"specifier %{m.group(1)} not handled")
        return table[m.group(1)]

    return re.sub(r"%(.)", one, text)


def service_values(path):
    values, section = [], None
    for raw in open(path, encoding="utf-8"):
        line = raw.strip()
        if not line or line[0] in "#;":
            continue
        if line.endswith("\\"):
            fail("continued lines not handled")
        if line.startswith("["):
            section = line
            continue
        key, _, value = line.partition("=")
        if section == "[Service]":
            values.append((key.strip(), value.strip()))
    return values


def environment_file(path):
    """KEY=VALUE lines; a value may be wholly in double quotes (backslash
    escapes) or single quotes (literal); unquoted, blanks at the ends go."""
    env = {}
    for number, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.strip()
        if not line or line[0] in "#;":
            continue
        m = re.fullmatch(rf"({VAR})\s*=\s*(.*)", line)
        if not m:
            fail(f"{path}:{number}: not KEY=VALUE")
        key, value = m.groups()
        if len(value) >= 2 and value[0] == value[-1] == "'":
            value = value[1:-1]
        elif len(value) >= 2 and value[0] == value[-1] == '"':
            value = re.sub(r'\\(["\\`$])', r"\1", value[1:-1])
        elif any(c in value for c in "\"'\\"):
            fail(f"{path}:{number}: quotes inside a value not handled")
        env[key] = value
    return env


def main():
    if len(sys.argv) != 5:
        fail("usage: systemd-exec-argv.py UNIT INSTANCE HOSTNAME ENVIRONMENT_FILE")
    unit, instance, host, env_file = sys.argv[1:]
    values = service_values(unit)
    env = {}
    for key, value in values:
        if key == "Environment":
            for word in unit_words(specifiers(value, instance, host)):
                name, _, val = word.partition("=")
                env[name] = val
    env.update(environment_file(env_file))
    commands = [v for k, v in values if k == "ExecStart"]
    if len(commands) != 1:
        fail("one ExecStart= expected")
    argv = []
    for word in unit_words(specifiers(commands[0], instance, host)):
        whole = re.fullmatch(rf"\$({VAR})", word)
        if whole:
            argv.extend(split_variable(env.get(whole.group(1), "")))
            continue
        if re.search(rf"\$(?!\{{{VAR}\}})", word):
            fail(f"a $ that is neither ${{VAR}} nor a whole $VAR word: {word}")
        argv.append(re.sub(rf"\$\{{({VAR})\}}", lambda m: env.get(m.group(1), ""), word))
    print("\n".join(argv))


main()
