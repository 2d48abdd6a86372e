#!/usr/bin/env python3
"""Generates the C++ message catalogue from the message files in messages/.

en.json holds every key with its English text and, under "@key", the parameter kinds of the
keys that take arguments. Every other language file holds the same keys with its own texts.
A text marks its arguments with {1}, {2}, ...; a text with plural forms is an object of the
CLDR forms it gives ("zero", "one", "two", "few", "many", "other").

The build stops here, rather than shipping a catalogue with holes, when a language lacks a key
or has one that English does not, uses other placeholders than English, refers to an argument
that the key does not take, or leaves too many texts in English.
"""

import argparse
import json
import re
import sys
from pathlib import Path

PARAM_KINDS = {"int": "std::int64_t", "String": "std::string_view"}
PLURAL_FORMS = ("zero", "one", "two", "few", "many", "other")
PLACEHOLDER = re.compile(r"\{(\d+)\}")

# Words that read the same in every language; a text made only of them (and of placeholders,
# digits and punctuation) may equal the English one.
SAME_IN_EVERY_LANGUAGE = (
    "Orvandel Connect", "Orvandel", "VPN", "WebDAV", "WireGuard", "VLESS", "XRay", "Syncthing",
    "AdGuard", "Xiaomi", "MIUI", "Touch ID", "Wi-Fi", "OK", "QR", "PIN", "LAN", "NAT", "MTU",
    "DNS", "IP", "UUID", "ID", "RDP", "GPS", "UDP", "TCP", "HTML", "MHT", "URL", "RU",
)
# Share of a language's texts that may stay identical to English beyond those words.
MAX_ENGLISH_SHARE = 0.03


class CatalogueError(Exception):
    pass


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except FileNotFoundError:
        raise CatalogueError(f"{path}: missing message file")
    except json.JSONDecodeError as e:
        raise CatalogueError(f"{path}: not valid JSON: {e}")
    if not isinstance(data, dict):
        raise CatalogueError(f"{path}: expected an object of key to text")
    if data.pop("@@locale", None) != path.stem:
        raise CatalogueError(f'{path}: "@@locale" must be "{path.stem}"')
    return data


def texts_of(value):
    return list(value.values()) if isinstance(value, dict) else [value]


def indices(text):
    return {int(n) for n in PLACEHOLDER.findall(text)}


def check_shape(lang, key, value, plural):
    if plural:
        if not isinstance(value, dict) or not value:
            raise CatalogueError(f"{lang}: {key}: expected an object of plural forms")
        unknown = sorted(set(value) - set(PLURAL_FORMS))
        if unknown:
            raise CatalogueError(f"{lang}: {key}: unknown plural forms {unknown}")
        if "other" not in value:
            raise CatalogueError(f'{lang}: {key}: the "other" form is required')
    elif not isinstance(value, str):
        raise CatalogueError(f"{lang}: {key}: expected a text")
    for text in texts_of(value):
        if not isinstance(text, str) or not text:
            raise CatalogueError(f"{lang}: {key}: empty or non-text value")


def check_indices(lang, key, value, param_count):
    for text in texts_of(value):
        beyond = sorted(n for n in indices(text) if n < 1 or n > param_count)
        if beyond:
            raise CatalogueError(
                f"{lang}: {key}: placeholder {{{beyond[0]}}} is beyond the "
                f"{param_count} parameter(s) of the key")


def read_english(path):
    data = load(path)
    messages, params = {}, {}
    for key, value in data.items():
        if key.startswith("@"):
            continue
        if not re.fullmatch(r"[a-z][A-Za-z0-9]*", key):
            raise CatalogueError(f"en: {key}: a key is a lower camel case name")
        meta = data.get("@" + key, {})
        kinds = meta.get("params", [])
        if any(k not in PARAM_KINDS for k in kinds):
            raise CatalogueError(f"en: {key}: parameter kinds are int or String, not {kinds}")
        check_shape("en", key, value, isinstance(value, dict))
        check_indices("en", key, value, len(kinds))
        messages[key], params[key] = value, kinds
    orphans = sorted(k[1:] for k in data if k.startswith("@") and k[1:] not in messages)
    if orphans:
        raise CatalogueError(f"en: metadata without a message: {orphans}")
    return messages, params


def placeholder_set(value):
    # Forms other than "other" may leave the count out (Arabic "عنصر واحد").
    return indices(value["other"] if isinstance(value, dict) else value)


def only_words_that_stay(text):
    for word in SAME_IN_EVERY_LANGUAGE:
        text = text.replace(word, "")
    return not any(c.isalpha() for c in PLACEHOLDER.sub("", text))


def read_translation(path, english, params):
    lang = path.stem
    data = load(path)
    meta = sorted(k for k in data if k.startswith("@"))
    if meta:
        raise CatalogueError(f"{lang}: metadata belongs in en.json only: {meta}")
    missing = [k for k in english if k not in data]
    extra = sorted(k for k in data if k not in english)
    if missing or extra:
        raise CatalogueError(f"{lang}: missing keys {missing}, extra keys {extra}")
    same = []
    for key, value in data.items():
        check_shape(lang, key, value, isinstance(english[key], dict))
        check_indices(lang, key, value, len(params[key]))
        if placeholder_set(value) != placeholder_set(english[key]):
            raise CatalogueError(
                f"{lang}: {key}: placeholders {sorted(placeholder_set(value))} differ from "
                f"English {sorted(placeholder_set(english[key]))}")
        if value == english[key] and not all(map(only_words_that_stay, texts_of(value))):
            same.append(key)
    if len(same) > MAX_ENGLISH_SHARE * len(english):
        raise CatalogueError(
            f"{lang}: {len(same)} texts are still English (at most "
            f"{int(MAX_ENGLISH_SHARE * len(english))}): {same}")
    return {key: data[key] for key in english}


def cpp_string(text):
    out = []
    for c in text:
        if c in '"\\':
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif ord(c) < 0x20:
            out.append("\\%03o" % ord(c))
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def class_name(lang):
    return "AppLocalizations" + lang.capitalize()


def signature(key, kinds):
    args = ", ".join(f"{PARAM_KINDS[k]} arg{i + 1}" for i, k in enumerate(kinds))
    return f"std::string {key}({args}) const"


HEADER = "// Generated by app/l10n/gen_app_localizations.py from app/l10n/messages. Do not edit.\n"


def write_if_changed(path, text):
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


def split_keys(english):
    plural_keys = [k for k in english if isinstance(english[k], dict)]
    text_keys = [k for k in english if k not in plural_keys]
    slot = {k: i for i, k in enumerate(text_keys)}
    slot.update({k: i for i, k in enumerate(plural_keys)})
    return text_keys, plural_keys, slot


def emit_common(out_dir, langs, english, params):
    text_keys, plural_keys, slot = split_keys(english)

    members = "\n".join(f"  {signature(k, params[k])};" for k in english)
    write_if_changed(out_dir / "app_localizations.h", f"""{HEADER}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/l10n/message_table.h"

namespace app {{

// The interface texts of one language: one member per message, a getter for a text without
// arguments, a method for a text with them.
class AppLocalizations {{
 public:
  virtual ~AppLocalizations() = default;
  AppLocalizations(const AppLocalizations&) = delete;
  AppLocalizations& operator=(const AppLocalizations&) = delete;

  // The two-letter language code; it also picks the plural rules.
  const std::string& localeName() const {{ return localeName_; }}

{members}

 protected:
  AppLocalizations(std::string localeName, const l10n::MessageTable& table);

 private:
  std::string localeName_;
  const l10n::MessageTable& table_;
}};

}}  // namespace app
""")

    classes = "\n".join(
        f"class {class_name(l)} final : public AppLocalizations {{\n public:\n"
        f"  {class_name(l)}();\n}};\n" for l in langs)
    write_if_changed(out_dir / "app_localizations_languages.h", f"""{HEADER}
#pragma once

#include <cstddef>

#include "app/l10n/app_localizations.h"

namespace app {{

namespace l10n {{
inline constexpr std::size_t kTextCount = {len(text_keys)};
inline constexpr std::size_t kPluralCount = {len(plural_keys)};
}}  // namespace l10n

{classes}
}}  // namespace app
""")

    bodies = []
    for key in english:
        kinds = params[key]
        if key in plural_keys:
            body = (f"l10n::fill(l10n::pluralForm(localeName_, table_.plurals[{slot[key]}], arg1), "
                    f"{{std::to_string(arg1)}})")
        elif not kinds:
            body = f"std::string(table_.texts[{slot[key]}])"
        else:
            args = ", ".join(
                f"std::to_string(arg{i + 1})" if k == "int" else f"std::string(arg{i + 1})"
                for i, k in enumerate(kinds))
            body = f"l10n::fill(table_.texts[{slot[key]}], {{{args}}})"
        bodies.append(f"{signature(key, kinds).replace(key + '(', 'AppLocalizations::' + key + '(', 1)} {{\n"
                      f"  return {body};\n}}\n")
    write_if_changed(out_dir / "app_localizations_members.cc", f"""{HEADER}
#include <utility>

#include "app/l10n/app_localizations.h"

namespace app {{

AppLocalizations::AppLocalizations(std::string localeName, const l10n::MessageTable& table)
    : localeName_(std::move(localeName)), table_(table) {{}}

{chr(10).join(bodies)}
}}  // namespace app
""")



def emit_language(out_dir, lang, english, messages):
    text_keys, plural_keys, _ = split_keys(english)
    texts = ",\n".join(f"    {cpp_string(messages[k])}" for k in text_keys)
    plurals = ",\n".join(
        "    {" + ", ".join(cpp_string(messages[k][f]) if f in messages[k] else "nullptr"
                            for f in PLURAL_FORMS) + "}" for k in plural_keys)
    write_if_changed(out_dir / f"app_localizations_{lang}.cc", f"""{HEADER}
#include <string_view>

#include "app/l10n/app_localizations_languages.h"

namespace app {{
namespace {{

constexpr std::string_view kTexts[] = {{
{texts}}};
static_assert(std::size(kTexts) == l10n::kTextCount);

constexpr l10n::PluralForms kPlurals[] = {{
{plurals}}};
static_assert(std::size(kPlurals) == l10n::kPluralCount);

constexpr l10n::MessageTable kTable{{kTexts, kPlurals}};

}}  // namespace

{class_name(lang)}::{class_name(lang)}() : AppLocalizations("{lang}", kTable) {{}}

}}  // namespace app
""")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--messages", type=Path, required=True, help="folder of <lang>.json")
    parser.add_argument("--out", type=Path, required=True, help="folder for the C++ files")
    parser.add_argument("--only", help='"common" for the shared files, or one language code')
    parser.add_argument("languages", nargs="+", help="language codes, English among them")
    args = parser.parse_args()
    try:
        if "en" not in args.languages:
            raise CatalogueError("English is the reference and must be among the languages")
        english, params = read_english(args.messages / "en.json")
        wanted = [l for l in args.languages if args.only in (None, l)]
        translations = {"en": english}
        for lang in wanted:
            if lang != "en":
                translations[lang] = read_translation(args.messages / f"{lang}.json", english,
                                                      params)
        args.out.mkdir(parents=True, exist_ok=True)
        if args.only in (None, "common"):
            emit_common(args.out, args.languages, english, params)
        for lang in wanted:
            emit_language(args.out, lang, english, translations[lang])
    except CatalogueError as e:
        print(f"gen_app_localizations: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
