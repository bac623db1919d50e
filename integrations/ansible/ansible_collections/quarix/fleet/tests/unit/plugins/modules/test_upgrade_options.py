# -*- coding: utf-8 -*-
# Copyright (c) 2026 Quarix contributors
# MIT License (see LICENSE in the Quarix repository)
"""The upgrade module's options against quarix-cli's own table of its upgrade options.

quarix_cli_upgrade_options.json is written by the build from the table that quarix-cli's
command line and help are made from; an option the module lacks, takes as another type, passes
under another name or documents with another range or default fails here.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import re

import yaml

from ansible_collections.quarix.fleet.plugins.module_utils.quarix_cli import UPGRADE_VALUE_OPTIONS
from ansible_collections.quarix.fleet.plugins.modules import upgrade

TABLE = os.path.join(os.path.dirname(__file__), "quarix_cli_upgrade_options.json")

# quarix-cli's options that the module gives itself, and why no task sets them.
SET_BY_THE_MODULE = {
    "--json": "the module reads the JSON report",
    "--targets": "the targets always go through standard input",
    "--yes": "nobody is at the site host to confirm a search's devices",
    "--dry-run": "check mode",
}
# Options the module passes in its own way: search with --yes, the journal at a default of
# its own, resume on unless told otherwise.
PASSED_BY_THE_MODULE = ("search", "journal", "resume")
# Module options that are no option of quarix-cli upgrade.
MODULE_ONLY = ("file", "targets", "allow_empty", "cli")
# The module's types for each kind of value.
KIND_TYPES = {"whole_number": ("int",), "text": ("str", "path"), "flag": ("bool",)}


def load_table():
    with open(TABLE) as table:
        return json.load(table)["upgrade_options"]


def module_name(option):
    return option[2:].replace("-", "_")


def plain(description):
    """A documentation description as one line of text, without its markup: C(x) is x."""
    if isinstance(description, list):
        description = " ".join(description)
    return " ".join(re.sub(r"\b[CIBOV]\(([^)]*)\)", r"\1", description).split())


def documented():
    return yaml.safe_load(upgrade.DOCUMENTATION)["options"]


def test_the_table_is_quarix_cli_upgrade_options():
    names = [row["option"] for row in load_table()]
    assert "--parallel" in names and "--reply-timeout" in names
    assert len(names) == len(set(names))


def test_every_option_of_quarix_cli_is_a_module_option_and_back():
    arguments = upgrade.argument_spec()
    taken = sorted(module_name(row["option"]) for row in load_table()
                   if row["option"] not in SET_BY_THE_MODULE)
    assert sorted(name for name in arguments if name not in MODULE_ONLY) == taken
    assert sorted(documented()) == sorted(arguments)


def test_each_option_has_the_type_of_its_value():
    arguments = upgrade.argument_spec()
    docs = documented()
    for row in load_table():
        if row["option"] in SET_BY_THE_MODULE:
            continue
        name = module_name(row["option"])
        assert arguments[name]["type"] in KIND_TYPES[row["kind"]], name
        assert docs[name]["type"] == arguments[name]["type"], name
        assert docs[name].get("default") == arguments[name].get("default"), name
        assert docs[name].get("required", False) == arguments[name].get("required", False), name


def test_each_value_option_is_passed_under_its_own_name():
    expected = sorted((module_name(row["option"]), row["option"]) for row in load_table()
                      if row["kind"] != "flag" and row["option"] not in SET_BY_THE_MODULE and
                      module_name(row["option"]) not in PASSED_BY_THE_MODULE)
    assert sorted(UPGRADE_VALUE_OPTIONS) == expected


def test_the_documentation_gives_quarix_cli_range_default_and_needs():
    docs = documented()
    for row in load_table():
        name = module_name(row["option"])
        if row["option"] in SET_BY_THE_MODULE or name in PASSED_BY_THE_MODULE:
            continue
        text = plain(docs[name]["description"])
        if row.get("range"):
            assert row["range"] in text, (name, text)
        if row["default"]:
            assert "default " + row["default"] in text, (name, text)
        if row["needs"]:
            assert "with " + module_name(row["needs"]) in text, (name, text)
