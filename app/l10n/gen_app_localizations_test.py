"""Runs the catalogue generator on small message files and checks what it accepts."""

import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

GENERATOR = Path(__file__).with_name("gen_app_localizations.py")

ENGLISH = {
    "@@locale": "en",
    "title": "Settings",
    "greeting": "Hello, {1}: {2} new",
    "@greeting": {"params": ["String", "int"]},
    "count": {"one": "{1} item", "other": "{1} items"},
    "@count": {"params": ["int"]},
    "product": "VPN",
}

GERMAN = {
    "@@locale": "de",
    "title": "Einstellungen",
    "greeting": "{2} neu für {1}",
    "count": {"one": "{1} Objekt", "other": "{1} Objekte"},
    "product": "VPN",
}


class GeneratorTest(unittest.TestCase):
    def run_generator(self, files):
        with tempfile.TemporaryDirectory() as tmp:
            messages = Path(tmp, "messages")
            messages.mkdir()
            for lang, content in files.items():
                (messages / f"{lang}.json").write_text(
                    content if isinstance(content, str) else json.dumps(content),
                    encoding="utf-8")
            out = Path(tmp, "out")
            run = subprocess.run(
                [sys.executable, str(GENERATOR), "--messages", str(messages), "--out", str(out),
                 *files],
                capture_output=True, text=True)
            generated = sorted(p.name for p in out.iterdir()) if out.exists() else []
            return run.returncode, run.stderr, generated

    def assert_refused(self, files, *words):
        code, err, generated = self.run_generator(files)
        self.assertEqual(code, 1, err)
        self.assertEqual(generated, [])
        for word in words:
            self.assertIn(word, err)

    def test_complete_languages_generate_the_catalogue(self):
        code, err, generated = self.run_generator({"en": ENGLISH, "de": GERMAN})
        self.assertEqual(code, 0, err)
        self.assertEqual(generated, [
            "app_localizations.h", "app_localizations_de.cc", "app_localizations_en.cc",
            "app_localizations_languages.h", "app_localizations_members.cc"])

    def test_refuses_missing_and_extra_keys(self):
        without_title = {k: v for k, v in GERMAN.items() if k != "title"}
        self.assert_refused({"en": ENGLISH, "de": without_title}, "de", "missing", "title")
        self.assert_refused({"en": ENGLISH, "de": {**GERMAN, "titel": "Titel"}},
                            "de", "extra", "titel")

    def test_refuses_a_missing_language_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            messages = Path(tmp)
            (messages / "en.json").write_text(json.dumps(ENGLISH), encoding="utf-8")
            run = subprocess.run(
                [sys.executable, str(GENERATOR), "--messages", tmp, "--out", f"{tmp}/out",
                 "en", "fr"], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("fr.json: missing message file", run.stderr)

    def test_refuses_placeholders_that_differ_from_english(self):
        self.assert_refused({"en": ENGLISH, "de": {**GERMAN, "greeting": "Hallo {1}"}},
                            "de", "greeting", "placeholders")
        self.assert_refused(
            {"en": ENGLISH, "de": {**GERMAN, "count": {"one": "ein Objekt", "other": "Objekte"}}},
            "de", "count", "placeholders")

    def test_a_plural_form_may_leave_the_count_out(self):
        arabic = {"@@locale": "ar", "title": "الإعدادات", "greeting": "{1} {2} مرحبا",
                  "count": {"zero": "لا عناصر", "one": "عنصر واحد", "other": "{1} عنصر"},
                  "product": "VPN"}
        code, err, _ = self.run_generator({"en": ENGLISH, "ar": arabic})
        self.assertEqual(code, 0, err)

    def test_refuses_an_index_beyond_the_parameters(self):
        self.assert_refused({"en": ENGLISH, "de": {**GERMAN, "greeting": "{3} {2} {1}"}},
                            "de", "greeting", "{3}")
        self.assert_refused({"en": {**ENGLISH, "title": "Settings {1}"}}, "en", "title", "{1}")

    def test_refuses_a_language_left_in_english(self):
        self.assert_refused({"en": ENGLISH, "de": {**GERMAN, "title": "Settings"}},
                            "de", "still English", "title")

    def test_refuses_malformed_files(self):
        self.assert_refused({"en": ENGLISH, "de": "{not json"}, "de.json", "JSON")
        self.assert_refused({"en": ENGLISH, "de": {**GERMAN, "@@locale": "fr"}}, "@@locale")
        self.assert_refused({"en": ENGLISH, "de": {**GERMAN, "@title": {"params": ["int"]}}},
                            "metadata")
        self.assert_refused({"en": ENGLISH, "de": {**GERMAN, "count": "Objekte"}},
                            "count", "plural")
        self.assert_refused({"en": ENGLISH, "de": {**GERMAN, "count": {"one": "{1} Objekt"}}},
                            "count", "other")
        self.assert_refused({"en": ENGLISH, "de": {**GERMAN, "title": ""}}, "title", "empty")
        self.assert_refused({"en": {**ENGLISH, "@title": {"params": ["double"]}}}, "title",
                            "int or String")


if __name__ == "__main__":
    unittest.main()
